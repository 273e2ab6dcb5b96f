/*
 * Turns PNGs built into the program into RGBA pixels at a requested size. The bytes are decoded to
 * four channels and resampled from that full-size copy, so a request starts from the source image
 * and not from an earlier resize. Failures travel back as error results, except in the icon list,
 * which leaves out what failed and returns the rest.
 */
#include "feeder/assets/image_scale.h"

#include <memory>

#include <stb_image.h>
#include <stb_image_resize.h>

#include "feeder/assets/embedded.h"
#include "feeder/loop/display_scale.h"

namespace tarvine {

namespace {

// Bigger than any scaled size the window asks for (kMaxUiScale times the
// largest image) is pointless; this keeps a broken request from allocating.
constexpr int kMaxSide = 4096;

}  // namespace

Result<RgbaImage> decode_png(std::span<const unsigned char> png) {
  if (png.empty()) return fail("The image is missing from the program.");
  int w = 0, h = 0, channels = 0;
  // The 4 asks for RGBA whatever the file holds; `channels` receives the file's own count and
  // plays no part in the buffer's size.
  std::unique_ptr<unsigned char, void (*)(void*)> data(
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4),
      stbi_image_free);
  if (!data || w <= 0 || h <= 0) return fail("The image cannot be decoded.");
  RgbaImage image;
  image.width = w;
  image.height = h;
  image.pixels.assign(data.get(), data.get() + static_cast<std::size_t>(w) * h * 4);
  return image;
}

Result<RgbaImage> resize_image(const RgbaImage& image, int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    return fail("The image size is out of range.");
  }
  // The resampler is given no buffer length, so pixels that disagree with their dimensions must be
  // stopped here.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return fail("The image has no pixels.");
  }
  if (width == image.width && height == image.height) return image;
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  const int ok = stbir_resize_uint8_srgb(image.pixels.data(), image.width, image.height, 0,
                                         out.pixels.data(), width, height, 0, 4, 3, 0);
  if (!ok) return fail("The image cannot be resized.");
  return out;
}

Result<RgbaImage> logo_pixels(int width, int height) {
  auto source = decode_png(embedded_logo_png());
  if (!source) return source;
  return resize_image(*source, width, height);
}

std::vector<RgbaImage> window_icon_images(float scale) {
  std::vector<RgbaImage> images;
  auto icon = decode_png(embedded_window_icon_png());
  if (icon) images.push_back(std::move(*icon));
  if (scale == 1.0f) return images;
  auto large = decode_png(embedded_icon_png_large());
  if (!large) return images;
  for (float points : {16.0f, 32.0f, 48.0f}) {
    const int side = scaled_pixels(points, scale);
    // At scale 1.5 the sides are 24, 48 and 72, and the middle one is skipped if the 48-pixel PNG
    // decoded.
    if (side == 48 && !images.empty()) continue;  // the drawn 48 beats a resampled one
    if (auto sized = resize_image(*large, side, side)) images.push_back(std::move(*sized));
  }
  return images;
}

}  // namespace tarvine
