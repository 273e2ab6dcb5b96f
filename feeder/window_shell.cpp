/*
 * Opens a GLFW window with OpenGL and ImGui, runs frames in it and tears it all down. Opening
 * fills in the object step by step, so a failure midway leaves the destructor to undo what already
 * exists. Running hands the frame loop an adapter that works on the shell's own state: the
 * deadline the frame asked for and a pending scale change. The scale callback only sets a flag,
 * and the change is applied before the next ImGui frame starts. Wake-ups from other threads go
 * through a shared object that the destructor switches off first.
 */
#include "feeder/window_shell.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include "feeder/loop/frame_loop.h"
#include "feeder/loop/display_scale.h"

namespace tarvine {

// Other threads wake the loop through this; it outlives the window so a late
// request after shutdown does nothing.
struct WindowShell::Wakeup {
  std::mutex mutex;
  bool alive = true;
  void wake() {
    // Held across the post as well as the check, so the destructor cannot get to glfwTerminate
    // between the two.
    std::lock_guard lock(mutex);
    if (alive) glfwPostEmptyEvent();
  }
};

namespace {

void set_icon(GLFWwindow* window, const std::vector<RgbaImage>& images) {
  std::vector<GLFWimage> glfw_images;
  for (const RgbaImage& image : images) {
    // GLFW reads width * height * 4 bytes from the pointer without knowing the buffer's size, so
    // an image whose data does not match is skipped.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
      continue;
    }
    // GLFWimage wants a mutable pointer, but GLFW only copies the pixels during the call. The
    // images must therefore live just until glfwSetWindowIcon returns.
    glfw_images.push_back(
        GLFWimage{image.width, image.height, const_cast<unsigned char*>(image.pixels.data())});
  }
  if (!glfw_images.empty()) {
    glfwSetWindowIcon(window, static_cast<int>(glfw_images.size()), glfw_images.data());
  }
}


}  // namespace

// The frame loop's view of the GLFW window.
class WindowShell::Platform final : public FramePlatform {
 public:
  Platform(WindowShell& shell, const std::optional<ScreenshotRequest>& screenshot)
      : shell_(shell), screenshot_(screenshot) {}

  // The screenshot's outcome, set in end_frame and returned by run; it keeps its default value
  // when no screenshot was written.
  Status written;

  bool should_close() override { return glfwWindowShouldClose(shell_.window_) != 0; }
  void poll() override { glfwPollEvents(); }
  void wait(std::optional<std::chrono::duration<double>> at_most) override {
    // A deadline already past gives a negative wait, which GLFW rejects as an invalid value; zero
    // makes it return at once.
    if (at_most) glfwWaitEventsTimeout(std::max(at_most->count(), 0.0));
    else glfwWaitEvents();
  }
  // Hands the deadline over and clears it, so a frame that wants another timed repaint has to ask
  // again.
  std::optional<std::chrono::steady_clock::time_point> take_deadline() override {
    auto at = shell_.deadline_;
    shell_.deadline_.reset();
    return at;
  }
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void begin_frame() override {
    // Must come before the NewFrame calls: a scale change may rebuild the font atlas, which ImGui
    // locks while a frame is in progress.
    shell_.follow_scale();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
  }
  bool end_frame() override {
    int width = 0, height = 0;
    glfwGetFramebufferSize(shell_.window_, &width, &height);
    glViewport(0, 0, width, height);
    // RGBA (12, 12, 12) at alpha 180, unmultiplied.
    glClearColor(12.0f / 255.0f, 12.0f / 255.0f, 12.0f / 255.0f, 180.0f / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ++frames_;
    if (screenshot_ && frames_ >= screenshot_->frames) {
      // Read before the swap, because the back buffer's contents are undefined afterwards.
      written = write_framebuffer_png(screenshot_->file, width, height);
      glfwSwapBuffers(shell_.window_);
      return false;
    }
    glfwSwapBuffers(shell_.window_);
    return true;
  }
  std::uint32_t buttons_down() override {
    std::uint32_t bits = 0;
    // Button i sets bit i, so left (0) and middle (2) held together give 5. The bound of 32 keeps
    // the shift within the mask's width.
    for (int i = 0; i <= GLFW_MOUSE_BUTTON_LAST && i < 32; ++i) {
      if (glfwGetMouseButton(shell_.window_, i) == GLFW_PRESS) bits |= 1u << i;
    }
    return bits;
  }
  bool continuous() override { return screenshot_.has_value(); }

 private:
  WindowShell& shell_;
  const std::optional<ScreenshotRequest>& screenshot_;
  int frames_ = 0;
};

Result<std::unique_ptr<WindowShell>> WindowShell::open(const WindowOptions& options) {
  if (!glfwInit()) {
    const char* why = nullptr;
    glfwGetError(&why);
    return fail(fmt::format("Cannot open the window: {}", why ? why : "GLFW failed to start"));
  }
  // From here on, each early return runs the destructor, which also calls glfwTerminate.
  std::unique_ptr<WindowShell> shell(new WindowShell());
  shell->wakeup_ = std::make_shared<Wakeup>();
  shell->options_ = options;

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  // The size below is in points: GLFW scales it for the monitor the window
  // opens on and resizes the window when it moves to another scale.
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  if (!options.app_name.empty()) {
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());
  }
  shell->window_ = glfwCreateWindow(scaled_pixels(options.width, 1.0f),
                                    scaled_pixels(options.height, 1.0f), options.title.c_str(),
                                    nullptr, nullptr);
  if (!shell->window_) {
    const char* why = nullptr;
    glfwGetError(&why);
    return fail(fmt::format("Cannot open the window: {}",
                            why ? why : "no window with an OpenGL 3 context"));
  }
  // The content scale callback gets back to the shell through this pointer. It stays valid because
  // the shell lives on the heap and moving the unique_ptr does not move the object.
  glfwSetWindowUserPointer(shell->window_, shell.get());
  glfwSetWindowContentScaleCallback(shell->window_, [](GLFWwindow* window, float, float) {
    if (auto* self = static_cast<WindowShell*>(glfwGetWindowUserPointer(window))) {
      self->scale_reported_ = true;
    }
  });
  shell->scale_ = glfw_window_ui_scale(shell->window_);
  shell->apply_scale_limits();
  if (options.icon) set_icon(shell->window_, options.icon(shell->scale_));
  // The context must be current before the swap interval is set and before the OpenGL backend
  // starts, since both act on the current context.
  glfwMakeContextCurrent(shell->window_);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the program keeps no window memory of its own
  io.LogFilename = nullptr;
  shell->imgui_glfw_ = ImGui_ImplGlfw_InitForOpenGL(shell->window_, true);
  // The renderer starts only if the GLFW backend did; the two flags tell the destructor which
  // backends to shut down.
  shell->imgui_gl_ = shell->imgui_glfw_ && ImGui_ImplOpenGL3_Init("#version 130");
  if (!shell->imgui_gl_) return fail("Cannot open the window: the OpenGL 3 renderer failed to start");
  return shell;
}

WindowShell::~WindowShell() {
  // Teardown runs in reverse order of opening. Wake-ups stop first, then the renderer goes while
  // its OpenGL context still exists, then the ImGui context, and the window and GLFW come last.
  if (wakeup_) {
    std::lock_guard lock(wakeup_->mutex);
    wakeup_->alive = false;
  }
  if (imgui_gl_) ImGui_ImplOpenGL3_Shutdown();
  if (imgui_glfw_) ImGui_ImplGlfw_Shutdown();
  if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
  if (window_) {
    glfwSetWindowUserPointer(window_, nullptr);
    glfwDestroyWindow(window_);
  }
  glfwTerminate();
}

void WindowShell::apply_scale_limits() {
  // Never smaller than the layout needs at this scale, nor than 1024 x 580.
  const int min_w = std::max(scaled_pixels(options_.min_width, scale_),
                             scaled_pixels(options_.min_width, 1.0f));
  const int min_h = std::max(scaled_pixels(options_.min_height, scale_),
                             scaled_pixels(options_.min_height, 1.0f));
  glfwSetWindowSizeLimits(window_, min_w, min_h, GLFW_DONT_CARE, GLFW_DONT_CARE);
}

void WindowShell::follow_scale() {
  if (!scale_reported_) return;
  // Cleared before the scale is read; several reports between two frames collapse into one update.
  scale_reported_ = false;
  const float next = glfw_window_ui_scale(window_);
  if (next == scale_) return;
  scale_ = next;
  apply_scale_limits();
  if (options_.icon) set_icon(window_, options_.icon(scale_));
  if (rescale_) {
    rescale_(scale_);
    // The texture on the GPU still holds the old atlas, so it is replaced as soon as the callback
    // has rebuilt the fonts.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
}

Status WindowShell::run(const std::function<void()>& frame,
                        const std::optional<ScreenshotRequest>& screenshot) {
  Platform platform(*this, screenshot);
  run_frame_loop(platform, frame);
  return platform.written;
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
  // The earliest request wins: after 500 ms, asking for 100 ms brings the deadline forward, and a
  // later request for 300 ms leaves it there.
  if (!deadline_) deadline_ = at;
  else if (at < *deadline_) deadline_ = at;
}

std::function<void()> WindowShell::repaint_request() {
  // Captures the shared object rather than the shell, so the returned function may outlive the
  // window.
  std::shared_ptr<Wakeup> wakeup = wakeup_;
  return [wakeup] { wakeup->wake(); };
}

}  // namespace tarvine
