// Reads the frame just drawn and writes it as a PNG (the smoke test's eyes).
#include <vector>

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <stb_image_write.h>

#include "feeder/window_shell.h"

namespace tarvine {

Status write_framebuffer_png(const std::filesystem::path& file, int width, int height) {
  if (width <= 0 || height <= 0) return fail("The window has no pixels to capture.");
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;  // opaque image
  stbi_flip_vertically_on_write(1);
  const std::string name = file.string();
  if (!stbi_write_png(name.c_str(), width, height, 4, pixels.data(), width * 4)) {
    return fail(fmt::format("Cannot write the screenshot {}", name));
  }
  return {};
}

}  // namespace tarvine
