/*
 * Converts and blends 8-bit premultiplied colours. Straight colours enter through
 * rgba_unmultiplied, which premultiplies in linear light, scale and mix then work directly on the
 * stored bytes, and to_imgui divides alpha out again for drawing.
 */
#include "feeder/theme/color.h"

#include <cmath>

namespace tarvine {

namespace {

float linear_from_gamma(std::uint8_t s) {
  if (s <= 10) return static_cast<float>(s) / 3294.6f;
  return std::pow((static_cast<float>(s) + 14.025f) / 269.025f, 2.4f);
}

std::uint8_t gamma_from_linear(float l) {
  if (l <= 0.0f) return 0;
  if (l <= 0.0031308f) return static_cast<std::uint8_t>(3294.6f * l + 0.5f);
  if (l <= 1.0f) return static_cast<std::uint8_t>(269.025f * std::pow(l, 1.0f / 2.4f) - 14.025f + 0.5f);
  return 255;
}

std::uint8_t clamp_channel(float v) {
  // The negated test catches NaN, which would pass `v <= 0` and reach a cast with undefined
  // behaviour.
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

}  // namespace

Color32 rgba_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  if (a == 255) return {r, g, b, 255};
  if (a == 0) return kTransparent;
  const float alpha = static_cast<float>(a) / 255.0f;
  // White at alpha 128 is stored as 188, not 128, because the product is encoded back to gamma; a
  // stored channel may therefore exceed its alpha.
  return {gamma_from_linear(linear_from_gamma(r) * alpha),
          gamma_from_linear(linear_from_gamma(g) * alpha),
          gamma_from_linear(linear_from_gamma(b) * alpha), a};
}

Color32 scale(Color32 c, float k) {
  auto one = [k](std::uint8_t v) { return clamp_channel(static_cast<float>(v) * k + 0.5f); };
  return {one(c.r), one(c.g), one(c.b), one(c.a)};
}

Color32 mix(Color32 a, Color32 b, float t) {
  auto one = [t](std::uint8_t x, std::uint8_t y) {
    const float fx = static_cast<float>(x);
    return clamp_channel(std::round(fx + (static_cast<float>(y) - fx) * t));
  };
  return {one(a.r, b.r), one(a.g, b.g), one(a.b, b.b), one(a.a, b.a)};
}

std::uint32_t to_imgui(Color32 c) {
  std::uint32_t r = c.r, g = c.g, b = c.b;
  // Zero alpha is handled apart because unmul divides by it.
  if (c.a == 0) {
    r = g = b = 0;
  } else if (c.a < 255) {
    auto unmul = [a = c.a](std::uint32_t v) {
      const std::uint32_t s = (v * 255u + a / 2u) / a;
      // The cap is needed: 188 at alpha 128 gives 375, which would spill into the neighbouring
      // channel when packed.
      return s > 255u ? 255u : s;
    };
    r = unmul(r);
    g = unmul(g);
    b = unmul(b);
  }
  return (static_cast<std::uint32_t>(c.a) << 24) | (b << 16) | (g << 8) | r;
}

}  // namespace tarvine
