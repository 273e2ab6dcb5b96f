#include "feeder/window_shell.h"

#include <cstdio>
#include <mutex>

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image.h>

namespace tarvine {

// Other threads wake the loop through this; it outlives the window so a late
// request after shutdown does nothing.
struct WindowShell::Wakeup {
  std::mutex mutex;
  bool alive = true;
  void wake() {
    std::lock_guard lock(mutex);
    if (alive) glfwPostEmptyEvent();
  }
};

namespace {

void set_icon(GLFWwindow* window, const std::vector<unsigned char>& png) {
  if (png.empty()) return;
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h,
                                                &channels, 4);
  if (!pixels) return;
  GLFWimage image{w, h, pixels};
  glfwSetWindowIcon(window, 1, &image);
  stbi_image_free(pixels);
}

}  // namespace

Result<std::unique_ptr<WindowShell>> WindowShell::open(const WindowOptions& options) {
  if (!glfwInit()) {
    const char* why = nullptr;
    glfwGetError(&why);
    return fail(fmt::format("Cannot open the window: {}", why ? why : "GLFW failed to start"));
  }
  std::unique_ptr<WindowShell> shell(new WindowShell());
  shell->wakeup_ = std::make_shared<Wakeup>();

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  if (!options.app_name.empty()) {
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());
  }
  shell->window_ =
      glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (!shell->window_) {
    const char* why = nullptr;
    glfwGetError(&why);
    return fail(fmt::format("Cannot open the window: {}",
                            why ? why : "no window with an OpenGL 3 context"));
  }
  glfwSetWindowSizeLimits(shell->window_, options.min_width, options.min_height, GLFW_DONT_CARE,
                          GLFW_DONT_CARE);
  set_icon(shell->window_, options.icon_png);
  glfwMakeContextCurrent(shell->window_);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the program keeps no window memory of its own
  io.LogFilename = nullptr;
  shell->imgui_glfw_ = ImGui_ImplGlfw_InitForOpenGL(shell->window_, true);
  shell->imgui_gl_ = shell->imgui_glfw_ && ImGui_ImplOpenGL3_Init("#version 130");
  if (!shell->imgui_gl_) return fail("Cannot open the window: the OpenGL 3 renderer failed to start");
  return shell;
}

WindowShell::~WindowShell() {
  if (wakeup_) {
    std::lock_guard lock(wakeup_->mutex);
    wakeup_->alive = false;
  }
  if (imgui_gl_) ImGui_ImplOpenGL3_Shutdown();
  if (imgui_glfw_) ImGui_ImplGlfw_Shutdown();
  if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
  if (window_) glfwDestroyWindow(window_);
  glfwTerminate();
}

Status WindowShell::run(const std::function<void()>& frame,
                        const std::optional<ScreenshotRequest>& screenshot) {
  int frames_drawn = 0;
  int settle = 3;  // ImGui lays out over a couple of frames after a change
  while (!glfwWindowShouldClose(window_)) {
    if (screenshot || settle > 0) {
      glfwPollEvents();
      if (settle > 0) --settle;
    } else if (deadline_) {
      const auto left = *deadline_ - std::chrono::steady_clock::now();
      const double secs = std::chrono::duration<double>(left).count();
      if (secs > 0) glfwWaitEventsTimeout(secs);
      else glfwPollEvents();
      settle = 1;
    } else {
      glfwWaitEvents();
      settle = 1;
    }
    deadline_.reset();

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    frame();
    ImGui::Render();

    int width = 0, height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    glViewport(0, 0, width, height);
    // RGBA (12, 12, 12) at alpha 180, unmultiplied.
    glClearColor(12.0f / 255.0f, 12.0f / 255.0f, 12.0f / 255.0f, 180.0f / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ++frames_drawn;
    if (screenshot && frames_drawn >= screenshot->frames) {
      Status written = write_framebuffer_png(screenshot->file, width, height);
      glfwSwapBuffers(window_);
      return written;
    }
    glfwSwapBuffers(window_);
  }
  return {};
}

bool WindowShell::minimized() const { return glfwGetWindowAttrib(window_, GLFW_ICONIFIED) != 0; }
void WindowShell::close() { glfwSetWindowShouldClose(window_, GLFW_TRUE); }
void WindowShell::restore() { glfwRestoreWindow(window_); }
void WindowShell::set_visible(bool visible) {
  if (visible) glfwShowWindow(window_);
  else glfwHideWindow(window_);
}
void WindowShell::focus() { glfwFocusWindow(window_); }

void WindowShell::repaint_after(std::chrono::milliseconds delay) {
  const auto at = std::chrono::steady_clock::now() + delay;
  if (!deadline_ || at < *deadline_) deadline_ = at;
}

std::function<void()> WindowShell::repaint_request() {
  std::shared_ptr<Wakeup> wakeup = wakeup_;
  return [wakeup] { wakeup->wake(); };
}

}  // namespace tarvine
