#pragma once
// Colours as the look stores them: four 8-bit channels, premultiplied by
// alpha. The two colour operations act on those stored channels, alpha
// included, so a scaled colour also fades.

#include <cstdint>

namespace tarvine {

struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  constexpr bool operator==(const Color32&) const = default;
};

inline constexpr Color32 kWhite{255, 255, 255, 255};
inline constexpr Color32 kBlack{0, 0, 0, 255};
inline constexpr Color32 kTransparent{0, 0, 0, 0};

// An opaque #rrggbb colour.
constexpr Color32 rgb(std::uint32_t hex) {
  return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
          static_cast<std::uint8_t>(hex), 255};
}

// rgba(r, g, b, a) with straight channels, premultiplied in linear light.
Color32 rgba_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

// Every channel becomes trunc(channel * k + 0.5), clamped to 0..255.
Color32 scale(Color32 c, float k);
// Every channel becomes round(a + (b - a) * t) (halves away from zero), clamped.
Color32 mix(Color32 a, Color32 b, float t);

constexpr bool is_transparent(Color32 c) { return c == kTransparent; }

// The colour as Dear ImGui packs it (straight alpha, IM_COL32 layout), so
// that its straight-alpha blending shows what the premultiplied colour means.
std::uint32_t to_imgui(Color32 c);

}  // namespace tarvine
