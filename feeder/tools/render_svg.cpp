// Build-time tool: renders an SVG into a PNG of the given pixel size, so the
// programs carry finished images and need no SVG library at run time.
//   render_svg <in.svg> <out.png> <width> <height>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "feeder/assets/svg_raster.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: render_svg <in.svg> <out.png> <width> <height>\n");
    return 2;
  }
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
    std::fprintf(stderr, "render_svg: the size %s x %s is out of range\n", argv[3], argv[4]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<unsigned char> svg((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "render_svg: cannot read %s\n", argv[1]);
    return 1;
  }
  auto image = tarvine::rasterize_svg(svg, width, height);
  if (!image) {
    std::fprintf(stderr, "render_svg: %s: %s\n", argv[1], image.error().c_str());
    return 1;
  }
  const std::string out = argv[2];
  const std::string partial = out + ".part";
  if (!stbi_write_png(partial.c_str(), width, height, 4, image->pixels.data(), width * 4) ||
      std::rename(partial.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "render_svg: cannot write %s\n", out.c_str());
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
