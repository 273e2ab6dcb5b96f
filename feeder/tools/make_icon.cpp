// Build-time tool: renders the application icon's SVG into tarvine.ico with
// eight images (16, 20, 24, 32, 48, 64, 128 as 32-bit uncompressed bitmaps,
// 256 as PNG).
//   make_icon <icon.svg> <tarvine.ico>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "feeder/assets/svg_raster.h"

namespace {

// Writes the low byte first, as icon and bitmap files require on every host: 256 becomes the bytes
// 00 01.
void put16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// BITMAPINFOHEADER, bottom-up BGRA rows, then an all-clear AND mask.
std::string dib(const tarvine::RgbaImage& image) {
  const int w = image.width, h = image.height;
  // The mask has one bit per pixel, and each row is padded to a multiple of 32 bits: 16 or 20
  // pixels take 4 bytes, 48 take 8.
  const int mask_row = ((w + 31) / 32) * 4;
  std::string out;
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(w));
  put32(out, static_cast<std::uint32_t>(h * 2));  // colour and mask halves
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);  // BI_RGB
  // Byte size of both halves: at 16 x 16 that is 1024 for colour plus 64 for the mask, 1088 in
  // all.
  put32(out, static_cast<std::uint32_t>(w * h * 4 + mask_row * h));
  // Horizontal and vertical resolution, colours used and important colours; zero is valid for each
  // in a 32-bit bitmap.
  for (int i = 0; i < 4; ++i) put32(out, 0);
  // A positive height in the header means that the bottom row is stored first. The source is RGBA,
  // so red and blue change places.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const auto* p = &image.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      out.push_back(static_cast<char>(p[2]));
      out.push_back(static_cast<char>(p[1]));
      out.push_back(static_cast<char>(p[0]));
      out.push_back(static_cast<char>(p[3]));
    }
  }
  // Zero mask bits leave every pixel to the colour half, where the alpha byte decides the
  // transparency.
  out.append(static_cast<std::size_t>(mask_row * h), '\0');
  return out;
}

// Appends instead of assigning, so the PNG is complete even if the writer delivers it in several
// pieces.
void append_png(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icon <icon.svg> <tarvine.ico>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream svg_text;
  svg_text << in.rdbuf();
  const std::string svg = svg_text.str();
  // A view into `svg`, which therefore has to live until the last size is rendered.
  const std::span<const unsigned char> svg_bytes(reinterpret_cast<const unsigned char*>(svg.data()), svg.size());

  std::vector<std::pair<int, std::string>> images;
  for (int size : {16, 20, 24, 32, 48, 64, 128, 256}) {
    auto image = tarvine::rasterize_svg(svg_bytes, size, size);
    if (!image) {
      std::fprintf(stderr, "make_icon: %s\n", image.error().c_str());
      return 1;
    }
    std::string bytes;
    if (size == 256) {
      if (!stbi_write_png_to_func(append_png, &bytes, size, size, 4, image->pixels.data(), size * 4)) return 1;
    } else {
      bytes = dib(*image);
    }
    images.emplace_back(size, std::move(bytes));
  }

  std::string ico;
  put16(ico, 0);
  put16(ico, 1);
  put16(ico, static_cast<unsigned>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image: with eight images
  // at 6 + 128 = 134. The 16-pixel image takes 40 + 1088 = 1128 bytes, so the next one starts at
  // 1262.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (const auto& [size, bytes] : images) {
    // Width and height have one byte each in the entry; 256 does not fit, and the format reads 0
    // as 256.
    ico.push_back(static_cast<char>(size >= 256 ? 0 : size));
    ico.push_back(static_cast<char>(size >= 256 ? 0 : size));
    ico.push_back(0);
    ico.push_back(0);
    put16(ico, 1);
    put16(ico, 32);
    put32(ico, static_cast<std::uint32_t>(bytes.size()));
    put32(ico, offset);
    offset += static_cast<std::uint32_t>(bytes.size());
  }
  // Has to follow the order of the entries above, because their offsets were summed in that order.
  for (const auto& [size, bytes] : images) ico += bytes;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << ico;
  return out ? 0 : 1;
}
