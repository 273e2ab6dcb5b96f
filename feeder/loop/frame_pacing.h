#pragma once
// When the window draws its next frame. Pure: the frame loop gathers the
// facts after each frame and follows the answer.

#include <cstdint>

namespace tarvine {

enum class NextFrame {
  Now,         // take waiting events without sleeping and draw again
  AtDeadline,  // sleep until input or the repaint time asked for
  OnInput,     // sleep until input or a repaint request
};

// Frames drawn back to back while the output keeps changing after input:
// enough for a click to reach widgets drawn before it and for new windows to
// size themselves, few enough that a steady animation does not spin the CPU.
inline constexpr int kSettleFrames = 8;
// After a wake-up without input (a repaint request, a repaint time): one
// more frame, for layouts that size themselves from the frame before.
inline constexpr int kQuietSettleFrames = 1;

// The back-to-back frames a frame may still draw, given whether it brought
// input and what was left before it.
int settle_frames_after(bool had_input, bool woke, int left_before);

struct FrameFacts {
  // Mouse buttons the toolkit took as down in this frame, and the device's
  // buttons now (bit i = button i). A press that was released within the
  // same wake-up reaches the toolkit as "down" for one frame; its release is
  // applied only by the next frame.
  std::uint32_t toolkit_buttons = 0;
  std::uint32_t device_buttons = 0;
  // This frame drew something other than the frame before.
  bool output_changed = false;
  // Back-to-back frames left since the last sleep.
  int settle_left = 0;
  // A repaint at a time was asked for.
  bool deadline = false;
  // Every frame is drawn at once (screenshots, start-up).
  bool continuous = false;
};

NextFrame next_frame(const FrameFacts& facts);

}  // namespace tarvine
