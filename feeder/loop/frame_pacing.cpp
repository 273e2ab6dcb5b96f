#include "feeder/loop/frame_pacing.h"

namespace tarvine {

int settle_frames_after(bool had_input, bool woke, int left_before) {
  if (had_input) return kSettleFrames;
  if (woke) return kQuietSettleFrames;
  return left_before > 0 ? left_before - 1 : 0;
}

NextFrame next_frame(const FrameFacts& facts) {
  if (facts.continuous) return NextFrame::Now;
  // Sleeping now would keep the release (and so the click) until the next
  // event, which may be the next click: that one would then be lost.
  if (facts.toolkit_buttons != facts.device_buttons) return NextFrame::Now;
  if (facts.output_changed && facts.settle_left > 0) return NextFrame::Now;
  return facts.deadline ? NextFrame::AtDeadline : NextFrame::OnInput;
}

}  // namespace tarvine
