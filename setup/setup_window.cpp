/*
 * Opens the native window, runs SetupApp in it through ImGui's GLFW and OpenGL 3 backends, and
 * returns an exit status. Shell owns the window and serves run_frame_loop as its platform, while
 * SetupApp draws the page and asks to close through close_requested. A change of display scale is
 * only noted in GLFW's callback; the next begin_frame acts on it.
 */
#include "setup/setup_window.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "feeder/assets/embedded.h"
#include "feeder/assets/image_scale.h"
#include "feeder/loop/display_scale.h"
#include "feeder/loop/frame_loop.h"
#include "setup/setup_app.h"
#include "setup/uninstall.h"

namespace tarvine {
namespace {

// Points; the window opens at these times the display's scale.
constexpr float kWidth = 800.0f, kHeight = 580.0f;
constexpr float kMinWidth = 680.0f, kMinHeight = 500.0f;
constexpr float kLogoPoints = 40.0f;

// GLFWimage only borrows the pixels, so `images` has to live until glfwSetWindowIcon has copied
// them. An empty list is skipped because a count of zero would reset the window to the default
// icon.
void set_icon(GLFWwindow* window, float scale) {
  const std::vector<RgbaImage> images = window_icon_images(scale);
  std::vector<GLFWimage> glfw_images;
  for (const RgbaImage& image : images) {
    glfw_images.push_back(
        GLFWimage{image.width, image.height, const_cast<unsigned char*>(image.pixels.data())});
  }
  if (!glfw_images.empty()) {
    glfwSetWindowIcon(window, static_cast<int>(glfw_images.size()), glfw_images.data());
  }
}

// Owns GLFW, the window and the ImGui backends, in reverse order of making.
class Shell final : public FramePlatform {
 public:
  ~Shell() override {
    // The texture and the OpenGL backend need the window's context, so they go while the window
    // still exists, and both backends go before the ImGui context. Each step checks its own flag
    // or handle, so this also cleans up after an open() that stopped halfway.
    if (texture_) glDeleteTextures(1, &texture_);
    if (gl_) ImGui_ImplOpenGL3_Shutdown();
    if (glfw_) ImGui_ImplGlfw_Shutdown();
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    if (window_) {
      // A callback that arrives during the destruction then finds null and does nothing.
      glfwSetWindowUserPointer(window_, nullptr);
      glfwDestroyWindow(window_);
    }
    if (initialised_) glfwTerminate();
  }

  // Gives false at the first step that fails; the destructor undoes the steps already taken.
  bool open(bool uninstall_mode) {
    initialised_ = glfwInit() == GLFW_TRUE;
    if (!initialised_) return false;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // Sizes in points: GLFW scales them for the monitor and follows a move
    // to a monitor of another scale.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "Tarvine AmiBroker ZuriZure Setup");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "Tarvine AmiBroker ZuriZure Setup");
    const char* title = uninstall_mode ? "Tarvine AmiBroker ZuriZure \u2014 Uninstaller"
                                       : "Tarvine AmiBroker ZuriZure \u2014 Windows Setup";
    window_ = glfwCreateWindow(scaled_pixels(kWidth, 1.0f), scaled_pixels(kHeight, 1.0f), title,
                               nullptr, nullptr);
    if (!window_) return false;
    glfwSetWindowUserPointer(window_, this);
    glfwSetWindowContentScaleCallback(window_, [](GLFWwindow* window, float, float) {
      if (auto* self = static_cast<Shell*>(glfwGetWindowUserPointer(window))) {
        self->scale_reported_ = true;
      }
    });
    // Read before apply_scale_to_window, which takes the size limits and icon from scale_.
    scale_ = glfw_window_ui_scale(window_);
    apply_scale_to_window();
    // The swap interval and the OpenGL backend both act on the current context, so this comes
    // before them.
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(1);
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // Null names keep ImGui from writing its settings and log files beside the program.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
    glfw_ = ImGui_ImplGlfw_InitForOpenGL(window_, true);
    // Not tried when the GLFW backend failed; gl_ then stays false and the destructor skips its
    // shutdown.
    gl_ = glfw_ && ImGui_ImplOpenGL3_Init("#version 130");
    return gl_;
  }

  float scale() const { return scale_; }

  // The header's logo at its pixel size for the scale, from the large icon.
  ImTextureID logo_texture() {
    // Called again after a scale change. The name is reset to 0 so that a failed decode or resize
    // below leaves no deleted texture behind.
    if (texture_) {
      glDeleteTextures(1, &texture_);
      texture_ = 0;
    }
    const int side = scaled_pixels(kLogoPoints, scale_);
    auto large = decode_png(embedded_icon_png_large());
    if (!large) return nullptr;
    auto logo = resize_image(*large, side, side);
    if (!logo) return nullptr;
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // No mipmaps are uploaded, and the default minifying filter would need them to draw the
    // texture at all.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, logo->width, logo->height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, logo->pixels.data());
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture_));
  }

  // Keeps the addresses of both arguments, so they must outlive the loop. They are set before it
  // starts because continuous() and end_frame() read screenshot_ without a null check. The status
  // is 1 only when the screenshot could not be written.
  int run(SetupApp& app, const std::optional<std::filesystem::path>& screenshot) {
    app_ = &app;
    screenshot_ = &screenshot;
    run_frame_loop(*this, [&app] { app.update(); });
    return failed_ ? 1 : 0;
  }

  // ---- the frame loop's view of the window ----
  bool should_close() override {
    return glfwWindowShouldClose(window_) != 0 || (app_ && app_->close_requested);
  }
  void poll() override { glfwPollEvents(); }
  void wait(std::optional<std::chrono::duration<double>> at_most) override {
    // A deadline already past gives a negative time, which GLFW refuses, so it becomes zero.
    if (at_most) glfwWaitEventsTimeout(std::max(at_most->count(), 0.0));
    else glfwWaitEvents();
  }
  std::optional<std::chrono::steady_clock::time_point> take_deadline() override {
    return std::nullopt;
  }
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void begin_frame() override {
    // Must come before the NewFrame calls: the font atlas may not change inside a frame.
    follow_scale();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
  }
  bool end_frame() override {
    int width = 0, height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ++frames_;
    // The first five frames are only shown; the sixth is saved and ends the loop. The pixels are
    // read before the swap, since the back buffer's content is undefined after it.
    if (*screenshot_ && frames_ >= 6) {
      failed_ = !write_png(**screenshot_, width, height);
      glfwSwapBuffers(window_);
      return false;
    }
    glfwSwapBuffers(window_);
    return true;
  }
  std::uint32_t buttons_down() override {
    std::uint32_t bits = 0;
    // One bit per button, by GLFW's number: left (0) and right (1) held together give 3. The limit
    // of 32 keeps the shift inside the result's width.
    for (int i = 0; i <= GLFW_MOUSE_BUTTON_LAST && i < 32; ++i) {
      if (glfwGetMouseButton(window_, i) == GLFW_PRESS) bits |= 1u << i;
    }
    return bits;
  }
  // A screenshot run must keep drawing without any input, or it would wait for events before its
  // sixth frame.
  bool continuous() override { return screenshot_->has_value(); }

 private:
  // The minimum grows with the scale but stays at its scale 1 size on a display below that.
  void apply_scale_to_window() {
    glfwSetWindowSizeLimits(window_,
                            std::max(scaled_pixels(kMinWidth, scale_), scaled_pixels(kMinWidth, 1.0f)),
                            std::max(scaled_pixels(kMinHeight, scale_), scaled_pixels(kMinHeight, 1.0f)),
                            GLFW_DONT_CARE, GLFW_DONT_CARE);
    set_icon(window_, scale_);
  }

  void follow_scale() {
    if (!scale_reported_) return;
    scale_reported_ = false;
    const float next = glfw_window_ui_scale(window_);
    // A report that leaves the scale as it was costs no font rebuild.
    if (next == scale_) return;
    scale_ = next;
    apply_scale_to_window();
    if (!app_) return;
    // The order matters: rescale makes the fonts again, then the backend drops its old texture and
    // uploads one from the new atlas. logo_texture() deletes the old logo, so the app gets the new
    // one before it draws again.
    app_->rescale(ImGui::GetIO(), scale_);
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    app_->set_logo(logo_texture());
  }

  static bool write_png(const std::filesystem::path& file, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    // Widened before multiplying, so the byte count is not computed in int.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // OpenGL gives the bottom row first and PNG stores the top row first. This is a global stb
    // setting and stays on afterwards.
    stbi_flip_vertically_on_write(1);
    return stbi_write_png(file.string().c_str(), width, height, 4, pixels.data(), width * 4) != 0;
  }

  bool initialised_ = false;
  bool glfw_ = false;
  bool gl_ = false;
  GLFWwindow* window_ = nullptr;
  GLuint texture_ = 0;
  float scale_ = 1.0f;
  bool scale_reported_ = false;
  SetupApp* app_ = nullptr;
  // Borrowed from run()'s caller; null until then.
  const std::optional<std::filesystem::path>* screenshot_ = nullptr;
  int frames_ = 0;
  bool failed_ = false;
};

}  // namespace

int run_setup_window(bool uninstall_mode, const SetupHost& host,
                     const std::optional<std::filesystem::path>& screenshot) {
  // Declared outside the block so that it outlives the window. Inside, `app` is made after `shell`
  // and so destroyed first, while the ImGui context still exists.
  std::optional<DetachedStart> deletion;
  int status = 1;
  {
    Shell shell;
    if (!shell.open(uninstall_mode)) return 1;
    SetupApp app(ImGui::GetIO(), uninstall_mode, host, shell.scale());
    // Needs the OpenGL context that open() made current.
    app.set_logo(shell.logo_texture());
    status = shell.run(app, screenshot);
    deletion = std::move(app.self_deletion);
  }
  // With the window gone the program ends at once, as the deletion expects.
  start_self_deletion(deletion);
  return status;
}

}  // namespace tarvine
