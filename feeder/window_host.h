#pragma once
// What the frame update asks of the native window. The GLFW shell implements
// it; tests use a recording fake.

#include <chrono>
#include <functional>

namespace tarvine {

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  virtual bool minimized() const = 0;
  virtual void close() = 0;
  virtual void restore() = 0;  // leave the minimized state
  virtual void set_visible(bool visible) = 0;
  virtual void focus() = 0;

  // Another frame after `delay` even without input (GUI thread).
  virtual void repaint_after(std::chrono::milliseconds delay) = 0;
  // A repaint as soon as possible; safe from any thread and after the window
  // is gone (then it does nothing).
  virtual std::function<void()> repaint_request() = 0;
};

}  // namespace tarvine
