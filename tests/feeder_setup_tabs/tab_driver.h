#pragma once
// Draws one setup tab in a plain window of a headless frame and clicks,
// types and reads through the tab's trace.

#include <functional>
#include <string_view>

#include <gtest/gtest.h>
#include <imgui.h>

#include "feeder/tabs/broker_setup_trace.h"
#include "tests/feeder/harness.h"

namespace tarvine::test {

class TabDriver {
 public:
  using Draw = std::function<void(UiTrace*)>;
  explicit TabDriver(Draw draw) : draw_(std::move(draw)) {}

  // One frame of the tab alone (no channel intake).
  void frame() {
    trace.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##setup_tab_host", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings);
    draw_(&trace);
    ImGui::End();
    ImGui::Render();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  TracedItem item(TracedKind kind, std::string_view text) {
    const auto found = trace.find(kind, text);
    EXPECT_TRUE(found.has_value()) << "not drawn: " << text;
    return found.value_or(TracedItem{});
  }
  bool drawn(TracedKind kind, std::string_view text) const {
    return trace.find(kind, text).has_value();
  }

  // Hover, press, release: the release frame is the click frame.
  void click(TracedKind kind, std::string_view text) {
    const TracedItem target = item(kind, text);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((target.min.x + target.max.x) * 0.5f, (target.min.y + target.max.y) * 0.5f);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    io.MousePos = ImVec2(-1000.0f, -1000.0f);
  }

  // Focuses a text box with a click, then types.
  void type_into(std::string_view label, std::string_view text) {
    click(TracedKind::TextBox, label);
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    frame();
  }

  UiTrace trace;

 private:
  Draw draw_;
};

// Room for both cards without scrolling.
inline void tall_display() { ImGui::GetIO().DisplaySize = ImVec2(1280.0f, 1400.0f); }

}  // namespace tarvine::test
