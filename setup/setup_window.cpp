#include "setup/setup_window.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "setup/setup_app.h"
#include "setup/setup_assets.h"

namespace tarvine {
namespace {

struct Pixels {
  int width = 0, height = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> data{nullptr, stbi_image_free};
};

Pixels decode_logo() {
  Pixels p;
  const auto png = setup_logo_png();
  int channels = 0;
  p.data.reset(stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &p.width, &p.height, &channels, 4));
  return p;
}

// Owns GLFW, the window and the ImGui backends, in reverse order of making.
class Shell {
 public:
  ~Shell() {
    if (texture_) glDeleteTextures(1, &texture_);
    if (gl_) ImGui_ImplOpenGL3_Shutdown();
    if (glfw_) ImGui_ImplGlfw_Shutdown();
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    if (window_) glfwDestroyWindow(window_);
    if (initialised_) glfwTerminate();
  }

  bool open(bool uninstall_mode) {
    initialised_ = glfwInit() == GLFW_TRUE;
    if (!initialised_) return false;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "Tarvine AmiBroker ZuriZure Setup");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "Tarvine AmiBroker ZuriZure Setup");
    const char* title = uninstall_mode ? "Tarvine AmiBroker ZuriZure \u2014 Uninstaller"
                                       : "Tarvine AmiBroker ZuriZure \u2014 Windows Setup";
    window_ = glfwCreateWindow(800, 580, title, nullptr, nullptr);
    if (!window_) return false;
    glfwSetWindowSizeLimits(window_, 680, 500, GLFW_DONT_CARE, GLFW_DONT_CARE);
    logo_ = decode_logo();
    if (logo_.data) {
      GLFWimage image{logo_.width, logo_.height, logo_.data.get()};
      glfwSetWindowIcon(window_, 1, &image);
    }
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(1);
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
    glfw_ = ImGui_ImplGlfw_InitForOpenGL(window_, true);
    gl_ = glfw_ && ImGui_ImplOpenGL3_Init("#version 130");
    return gl_;
  }

  ImTextureID logo_texture() {
    if (!logo_.data) return nullptr;
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, logo_.width, logo_.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 logo_.data.get());
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture_));
  }

  int run(SetupApp& app, const std::optional<std::filesystem::path>& screenshot) {
    int frames = 0;
    while (!glfwWindowShouldClose(window_) && !app.close_requested) {
      if (screenshot || frames < 3) glfwPollEvents();
      else glfwWaitEventsTimeout(0.5);
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      ImGui::NewFrame();
      app.update();
      ImGui::Render();
      int width = 0, height = 0;
      glfwGetFramebufferSize(window_, &width, &height);
      glViewport(0, 0, width, height);
      glClearColor(1, 1, 1, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      ++frames;
      if (screenshot && frames >= 6) {
        const bool written = write_png(*screenshot, width, height);
        glfwSwapBuffers(window_);
        return written ? 0 : 1;
      }
      glfwSwapBuffers(window_);
    }
    return 0;
  }

 private:
  static bool write_png(const std::filesystem::path& file, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    stbi_flip_vertically_on_write(1);
    return stbi_write_png(file.string().c_str(), width, height, 4, pixels.data(), width * 4) != 0;
  }

  bool initialised_ = false;
  bool glfw_ = false;
  bool gl_ = false;
  GLFWwindow* window_ = nullptr;
  GLuint texture_ = 0;
  Pixels logo_;
};

}  // namespace

int run_setup_window(bool uninstall_mode, const SetupHost& host,
                     const std::optional<std::filesystem::path>& screenshot) {
  Shell shell;
  if (!shell.open(uninstall_mode)) return 1;
  SetupApp app(ImGui::GetIO(), uninstall_mode, host);
  app.set_logo(shell.logo_texture());
  return shell.run(app, screenshot);
}

}  // namespace tarvine
