/*
 * Draws an SVG into a cairo surface of the requested size and copies the result out as
 * straight-alpha RGBA. The library objects sit in unique_ptrs with their own deleters, so the
 * early error returns release them too. The copy then undoes cairo's premultiplication pixel by
 * pixel.
 */
#include "feeder/assets/svg_raster.h"

#include <memory>
#include <string>

#include <cairo.h>
#include <librsvg/rsvg.h>

namespace tarvine {

namespace {

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Takes over the error: the text is copied before the GError is freed, so the caller must not use
// it afterwards. A null error gives the fallback.
std::string take_message(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

}  // namespace

Result<RgbaImage> rasterize_svg(std::span<const unsigned char> svg, int width, int height) {
  if (svg.empty()) return fail("The SVG image is empty.");
  if (width <= 0 || height <= 0) return fail("The SVG image has no size to render at.");
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, GObjectUnref> handle(
      rsvg_handle_new_from_data(svg.data(), svg.size(), &error));
  if (!handle) return fail("The SVG image cannot be read: " + take_message(error, "unknown error"));

  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  // Cairo reports a failed creation through the surface's status, not through a null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return fail("No memory to render the SVG image.");
  }
  {
    std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
    const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(width),
                                 static_cast<double>(height)};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
      return fail("The SVG image cannot be rendered: " + take_message(error, "unknown error"));
    }
  }
  // Pending drawing must reach the memory before the pixels are read directly.
  cairo_surface_flush(surface.get());

  // Cairo keeps premultiplied native-endian ARGB words; ImGui wants straight RGBA bytes.
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  const unsigned char* base = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < height; ++y) {
    // Rows are stepped by cairo's stride, which may be larger than width * 4.
    const auto* row = reinterpret_cast<const std::uint32_t*>(base + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t argb = row[x];
      const std::uint32_t a = argb >> 24;
      auto unmul = [a](std::uint32_t c) -> std::uint8_t {
        if (a == 0) return 0;
        // Adding a / 2 rounds to nearest: c = 64 at a = 128 gives (16320 + 64) / 128 = 128. The
        // cap below holds a channel that exceeds its alpha at 255.
        const std::uint32_t v = (c * 255u + a / 2u) / a;
        return static_cast<std::uint8_t>(v > 255u ? 255u : v);
      };
      std::uint8_t* out = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      out[0] = unmul((argb >> 16) & 0xFF);
      out[1] = unmul((argb >> 8) & 0xFF);
      out[2] = unmul(argb & 0xFF);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  return image;
}

}  // namespace tarvine
