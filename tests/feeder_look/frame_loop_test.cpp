// The frame loop in headless frames: a scripted window delivers input the
// way Dear ImGui 1.86's GLFW backend does (a press that was released within
// the same wake-up reaches the toolkit as "down" for one frame), and the
// loop must have applied and drawn every click before it sleeps again.
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "feeder/loop/frame_loop.h"
#include "feeder/loop/frame_pacing.h"
#include "feeder/panels.h"
#include "feeder/theme/look.h"
#include "feeder/theme/panel_rules.h"
#include "feeder/widgets/buttons.h"
#include "tests/feeder_look/look_fixture.h"

namespace tarvine::look_test {
namespace {

TEST(FramePacing, Decisions) {
  struct Case {
    const char* what;
    FrameFacts facts;
    NextFrame expected;
  };
  const Case cases[] = {
      {"idle", {0, 0, false, 5, false, false}, NextFrame::OnInput},
      {"idle with a repaint time", {0, 0, false, 5, true, false}, NextFrame::AtDeadline},
      {"release still held by the toolkit", {1, 0, false, 0, false, false}, NextFrame::Now},
      {"right button likewise", {2, 0, false, 0, true, false}, NextFrame::Now},
      {"button held on the device", {1, 1, false, 5, false, false}, NextFrame::OnInput},
      {"picture still changing", {0, 0, true, 3, false, false}, NextFrame::Now},
      {"changing past the settle budget", {0, 0, true, 0, false, false}, NextFrame::OnInput},
      {"changing past the budget, repaint due", {0, 0, true, 0, true, false},
       NextFrame::AtDeadline},
      {"screenshot", {0, 0, false, 0, false, true}, NextFrame::Now},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_frame(c.facts), c.expected) << c.what;
  }
}

TEST(FramePacing, SettleBudget) {
  EXPECT_EQ(settle_frames_after(true, true, 0), kSettleFrames);   // input after a sleep
  EXPECT_EQ(settle_frames_after(true, false, 2), kSettleFrames);  // more input while settling
  EXPECT_EQ(settle_frames_after(false, true, 5), kQuietSettleFrames);  // a repaint request
  EXPECT_EQ(settle_frames_after(false, false, 3), 2);
  EXPECT_EQ(settle_frames_after(false, false, 0), 0);
}

struct MouseEvent {
  enum class Kind { Move, Press, Release } kind;
  ImVec2 pos{};
  int button = 0;
};

// The native window as a script: each sleep delivers the next batch of
// events; with none left the window closes.
class ScriptedWindow final : public FramePlatform {
 public:
  std::deque<std::vector<MouseEvent>> wakeups;
  // Called when the loop goes to sleep, before the next batch arrives.
  std::function<void()> on_sleep;
  int frames = 0;
  int sleeps = 0;

  bool should_close() override { return closed_; }
  void poll() override {}
  void wait(std::optional<std::chrono::duration<double>>) override {
    ++sleeps;
    if (on_sleep) on_sleep();
    if (wakeups.empty()) {
      closed_ = true;
      return;
    }
    for (const MouseEvent& e : wakeups.front()) apply(e);
    wakeups.pop_front();
  }
  std::optional<std::chrono::steady_clock::time_point> take_deadline() override {
    return std::nullopt;
  }
  std::chrono::steady_clock::time_point now() override { return {}; }
  void begin_frame() override {
    // What ImGui_ImplGlfw_NewFrame does with the mouse in 1.86.
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    for (int i = 0; i < 5; ++i) {
      io.MouseDown[i] = just_pressed_[i] || device_[i];
      just_pressed_[i] = false;
    }
    io.MousePos = cursor_;
  }
  bool end_frame() override {
    ++frames;
    return frames < 500;  // a loop that never settles fails below, not forever
  }
  std::uint32_t buttons_down() override {
    std::uint32_t bits = 0;
    for (int i = 0; i < 5; ++i) bits |= device_[i] ? 1u << i : 0u;
    return bits;
  }

 private:
  void apply(const MouseEvent& e) {
    cursor_ = e.pos;
    switch (e.kind) {
      case MouseEvent::Kind::Move: break;
      case MouseEvent::Kind::Press:
        just_pressed_[e.button] = true;
        device_[e.button] = true;
        break;
      case MouseEvent::Kind::Release: device_[e.button] = false; break;
    }
  }
  bool closed_ = false;
  bool just_pressed_[5] = {};
  bool device_[5] = {};
  ImVec2 cursor_{-FLT_MAX, -FLT_MAX};
};

std::vector<MouseEvent> tap(ImVec2 at) {
  return {{MouseEvent::Kind::Move, at, 0},
          {MouseEvent::Kind::Press, at, 0},
          {MouseEvent::Kind::Release, at, 0}};
}

class FrameLoopInput : public HeadlessLook {
 protected:
  // The centre of a tab button, from the same measures the tab bar uses.
  ImVec2 tab_centre(MainTab wanted) const {
    float x = 18.0f * app_->ui_scale.factor;
    ImVec2 centre;
    int index = 0;
    for (MainTab tab : kAllMainTabs) {
      const float w = button_width(
          std::string(main_tab_label(tab, app_->log_lines.size())) + "###tab" +
              std::to_string(index++),
          {13.0f, FontFamily::Proportional});
      if (tab == wanted) centre = ImVec2(x + w * 0.5f, 0.0f);
      x += w + 8.0f * app_->ui_scale.factor;
    }
    centre.y = app_->layout.header_height + app_->layout.tab_bar_height * 0.5f;
    return centre;
  }

  // Whether the last frame drew the tab button of `tab` in its selected look.
  bool drawn_selected(ImVec2 centre) const {
    const ThemePalette p = palette_of(*app_);
    // The pointer still rests on the tab: its hovered fill counts too.
    const ButtonLook look = tab_button_look(true, p);
    const ImU32 fill = to_imgui(look.fill), hover = to_imgui(look.hover_fill);
    ImGuiWindow* bar = ImGui::FindWindowByName(kTabBar);
    if (!bar) return false;
    for (const ImDrawVert& v : bar->DrawList->VtxBuffer) {
      if ((v.col == fill || v.col == hover) && std::abs(v.pos.x - centre.x) < 60.0f) return true;
    }
    return false;
  }

  void run_loop(ScriptedWindow& window) {
    run_frame_loop(window, [this] { app_->update(); });
  }
};

TEST_F(FrameLoopInput, TapOnTabIsAppliedAndDrawnBeforeTheLoopSleeps) {
  ScriptedWindow window;
  const ImVec2 target = tab_centre(MainTab::BrokerSetup);
  window.wakeups.push_back(tap(target));
  std::vector<MainTab> tab_at_sleep;
  std::vector<bool> shown_at_sleep;
  window.on_sleep = [&] {
    tab_at_sleep.push_back(app_->selected_tab);
    ImGuiWindow* scroll = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
      if (std::string_view(w->Name).find("##broker_setup_scroll") != std::string_view::npos) {
        scroll = w;
      }
    }
    const bool drawn = scroll && scroll->Active;
    shown_at_sleep.push_back(drawn && drawn_selected(target));

  };
  run_loop(window);
  ASSERT_EQ(tab_at_sleep.size(), 2u);  // once idle, once after the tap
  EXPECT_EQ(tab_at_sleep[0], MainTab::LiveWatchlist);
  EXPECT_EQ(tab_at_sleep[1], MainTab::BrokerSetup);
  EXPECT_TRUE(shown_at_sleep[1]) << "the last frame before sleeping must show the new tab";
  EXPECT_LT(window.frames, 500);
}

TEST_F(FrameLoopInput, EveryTapCountsWhenEachComesInItsOwnWakeUp) {
  ScriptedWindow window;
  window.wakeups.push_back(tap(ImVec2(640.0f, 400.0f)));  // empty central area
  window.wakeups.push_back(tap(tab_centre(MainTab::ActivityLogs)));
  window.wakeups.push_back(tap(tab_centre(MainTab::AmiBrokerBackfill)));
  std::vector<MainTab> tab_at_sleep;
  window.on_sleep = [&] { tab_at_sleep.push_back(app_->selected_tab); };
  run_loop(window);
  ASSERT_EQ(tab_at_sleep.size(), 4u);
  EXPECT_EQ(tab_at_sleep[1], MainTab::LiveWatchlist);
  EXPECT_EQ(tab_at_sleep[2], MainTab::ActivityLogs);
  EXPECT_EQ(tab_at_sleep[3], MainTab::AmiBrokerBackfill);
}

TEST_F(FrameLoopInput, AHeldButtonLetsTheLoopSleep) {
  ScriptedWindow window;
  const ImVec2 at(640.0f, 400.0f);
  window.wakeups.push_back({{MouseEvent::Kind::Move, at, 0}, {MouseEvent::Kind::Press, at, 0}});
  window.wakeups.push_back({{MouseEvent::Kind::Release, at, 0}});
  run_loop(window);
  EXPECT_EQ(window.sleeps, 3);
  EXPECT_LT(window.frames, 40);  // settles after each wake-up instead of spinning
}

}  // namespace
}  // namespace tarvine::look_test
