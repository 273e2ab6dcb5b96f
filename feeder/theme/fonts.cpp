#include "feeder/theme/fonts.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <span>

#include <imgui.h>
#include <imgui_freetype.h>

#include "feeder/assets/embedded.h"

namespace tarvine {

namespace {

// Latin, punctuation, currency, arrows, maths, shapes, symbols and dingbats:
// every symbol the window writes (● ◐ ▶ ■ ⚡ ✓ ✕ ↗ → ⬇ — · • … ×).
constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x205E, 0x20A0, 0x20C0, 0x2122, 0x2122,
    0x2190, 0x21FF, 0x2200, 0x22FF, 0x2300, 0x23FF, 0x25A0, 0x25FF, 0x2600, 0x26FF,
    0x2700, 0x27BF, 0x2B00, 0x2BFF, 0,
};

bool add_font(ImFontAtlas& atlas, std::span<const unsigned char> bytes, float size, float scale,
              bool merge, const char* name) {
  if (bytes.empty()) return false;
  ImFontConfig config;
  // ImGui keeps its own copy of the bytes until the input data is cleared
  // after the build (install_look), so the embedded bytes are only read.
  config.FontDataOwnedByAtlas = false;
  config.MergeMode = merge;
  config.OversampleH = 1;
  config.OversampleV = 1;
  std::snprintf(config.Name, sizeof config.Name, "%s %.1f", name, static_cast<double>(size));
  void* data = const_cast<unsigned char*>(bytes.data());
  return atlas.AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), size * scale, &config,
                                    kGlyphRanges) != nullptr;
}

template <std::size_t N>
float nearest(const float (&sizes)[N], float size) {
  float best = sizes[0];
  for (float s : sizes) {
    if (std::fabs(s - size) < std::fabs(best - size)) best = s;
  }
  return best;
}

// Fonts sit in the atlas in a fixed order: the body size, the other
// proportional sizes, the Sora sizes, the monospace sizes (a family whose
// file is missing is left out).
std::optional<int> font_index(const TextStyle& style) {
  const bool sora = !embedded_font_sora().empty();
  const bool mono = !embedded_font_mono().empty();
  constexpr int kProportional = static_cast<int>(std::size(kProportionalSizes));
  constexpr int kSora = static_cast<int>(std::size(kSoraSizes));
  if (embedded_font_inter().empty()) return std::nullopt;
  auto proportional = [](float size) {
    const float s = nearest(kProportionalSizes, size);
    if (s == kBodyStyle.size) return 0;
    int index = 1;
    for (float candidate : kProportionalSizes) {
      if (candidate == kBodyStyle.size) continue;
      if (candidate == s) return index;
      ++index;
    }
    return 0;
  };
  auto position = [](const auto& sizes, float size) {
    const float s = nearest(sizes, size);
    int index = 0;
    for (float candidate : sizes) {
      if (candidate == s) return index;
      ++index;
    }
    return 0;
  };
  switch (style.family) {
    case FontFamily::Sora:
      if (sora) return kProportional + position(kSoraSizes, style.size);
      break;
    case FontFamily::Monospace:
      if (mono) return kProportional + (sora ? kSora : 0) + position(kMonospaceSizes, style.size);
      break;
    case FontFamily::Proportional: break;
  }
  return proportional(style.size);
}

}  // namespace

bool install_fonts(ImFontAtlas& atlas, float scale) {
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  const auto inter = embedded_font_inter();
  const auto sora = embedded_font_sora();
  const auto symbols = embedded_font_symbols();
  const auto mono = embedded_font_mono();
  if (inter.empty()) {
    ImFontConfig config;
    config.SizePixels = 13.0f * scale;
    atlas.AddFontDefault(&config);
    return false;
  }
  auto proportional = [&](float size) {
    add_font(atlas, inter, size, scale, false, "Inter");
    add_font(atlas, symbols, size, scale, true, "DejaVu Sans");
  };
  // The body size first: it is the atlas's default font.
  proportional(kBodyStyle.size);
  for (float size : kProportionalSizes) {
    if (size != kBodyStyle.size) proportional(size);
  }
  if (!sora.empty()) {
    for (float size : kSoraSizes) {
      add_font(atlas, sora, size, scale, false, "Sora");
      add_font(atlas, symbols, size, scale, true, "DejaVu Sans");
    }
  }
  if (!mono.empty()) {
    for (float size : kMonospaceSizes) {
      add_font(atlas, mono, size, scale, false, "DejaVu Sans Mono");
      add_font(atlas, symbols, size, scale, true, "DejaVu Sans");
    }
  }
  return true;
}

ImFont* font_for(const TextStyle& style) {
  if (!ImGui::GetCurrentContext()) return nullptr;
  const ImVector<ImFont*>& fonts = ImGui::GetIO().Fonts->Fonts;
  const std::optional<int> index = font_index(style);
  if (index && *index < fonts.Size) return fonts[*index];
  return ImGui::GetFont();
}

}  // namespace tarvine
