/*
 * Draws frames one after another and decides after each how to wait for the next: not at all,
 * until a deadline, or until input. The decision rests on facts gathered during the frame, such as
 * whether input came, whether the picture changed and which buttons are held. Input and picture
 * are compared by hash, so no copies of them are kept.
 */
#include "feeder/loop/frame_loop.h"

#include <imgui.h>

#include "feeder/loop/frame_pacing.h"

namespace tarvine {

namespace {

// FNV-1a over raw bytes.
struct Fnv {
  std::uint64_t h = 1469598103934665603ull;
  void add(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      h ^= p[i];
      h *= 1099511628211ull;
    }
  }
  template <class T>
  void add(const T& value) {
    // Hashes the value's own bytes, so an array member such as KeysDown is covered whole; a
    // pointer counts by its address.
    add(&value, sizeof value);
  }
};

// The first frames after start lay windows out over several passes.
constexpr int kStartFrames = 3;

// A hash of the input the toolkit holds: equal before and after the
// backends' new frame means the frame brought no input.
std::uint64_t input_fingerprint() {
  // ImGui clears the wheel and the queued characters when a frame ends, so a new turn or typed
  // character shows as a difference, and the queue's length is enough.
  const ImGuiIO& io = ImGui::GetIO();
  Fnv f;
  f.add(io.MousePos);
  f.add(io.MouseDown);
  f.add(io.MouseWheel);
  f.add(io.MouseWheelH);
  f.add(io.KeysDown);
  f.add(io.KeyCtrl);
  f.add(io.KeyShift);
  f.add(io.KeyAlt);
  f.add(io.KeySuper);
  f.add(io.InputQueueCharacters.Size);
  f.add(io.DisplaySize);
  return f.h;
}

}  // namespace

std::uint64_t draw_fingerprint(const ImDrawData& data) {
  // Buffer contents are hashed and not their addresses, so a frame that rebuilds identical
  // geometry counts as unchanged.
  Fnv f;
  f.add(data.DisplayPos);
  f.add(data.DisplaySize);
  f.add(data.CmdListsCount);
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    f.add(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    f.add(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      f.add(cmd.ClipRect);
      f.add(cmd.TextureId);
      f.add(cmd.VtxOffset);
      f.add(cmd.IdxOffset);
      f.add(cmd.ElemCount);
    }
  }
  return f.h;
}

std::uint32_t toolkit_buttons_down() {
  const ImGuiIO& io = ImGui::GetIO();
  std::uint32_t bits = 0;
  for (int i = 0; i < IM_ARRAYSIZE(io.MouseDown) && i < 32; ++i) {
    // One bit per button: buttons 0 and 2 held give 5.
    if (io.MouseDown[i]) bits |= 1u << i;
  }
  return bits;
}

void run_frame_loop(FramePlatform& platform, const std::function<void()>& frame) {
  NextFrame next = NextFrame::Now;
  int settle_left = kSettleFrames;
  bool woke = false;
  int start_frames = kStartFrames;
  std::optional<std::uint64_t> last_picture;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  while (!platform.should_close()) {
    // Callbacks write keys, wheel and characters while events are taken;
    // the backends' new frame writes the mouse.
    const std::uint64_t input_before = input_fingerprint();
    switch (next) {
      case NextFrame::Now: platform.poll(); break;
      case NextFrame::AtDeadline: {
        // A deadline that is missing or already past leaves nothing to wait for, so events are
        // only polled.
        const auto left = deadline ? *deadline - platform.now() : std::chrono::seconds(0);
        if (left > std::chrono::steady_clock::duration::zero()) {
          platform.wait(std::chrono::duration<double>(left));
        } else {
          platform.poll();
        }
        woke = true;
        break;
      }
      case NextFrame::OnInput:
        platform.wait(std::nullopt);
        woke = true;
        break;
    }

    platform.begin_frame();
    // Must be compared before the frame is drawn, as Render ends it and clears part of the input.
    const bool had_input = input_fingerprint() != input_before;
    ImGui::NewFrame();
    frame();
    ImGui::Render();
    const std::uint64_t picture = draw_fingerprint(*ImGui::GetDrawData());
    if (!platform.end_frame()) return;

    FrameFacts facts;
    facts.toolkit_buttons = toolkit_buttons_down();
    facts.device_buttons = platform.buttons_down();
    // The first frame has no predecessor and counts as changed.
    facts.output_changed = !last_picture || *last_picture != picture;
    last_picture = picture;
    settle_left = settle_frames_after(had_input, woke, settle_left);
    // A wake counts for one frame only; the next wait sets it again.
    woke = false;
    facts.settle_left = settle_left;
    // Taken after frame() has run, so a deadline set while drawing governs the very next wait.
    deadline = platform.take_deadline();
    facts.deadline = deadline.has_value();
    facts.continuous = platform.continuous() || start_frames > 0;
    if (start_frames > 0) --start_frames;
    next = next_frame(facts);
  }
}

}  // namespace tarvine
