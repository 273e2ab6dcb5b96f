#pragma once
// What a setup tab drew in one frame: each label, button, check box and text
// box with its rectangle and state. The window passes none; headless tests
// pass one to find what to click and to read what the user would see.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "feeder/theme/color.h"

namespace tarvine {

enum class TracedKind { Label, Button, Checkbox, TextBox, Tile, Spinner };

struct TracedItem {
  TracedKind kind = TracedKind::Label;
  std::string text;  // shown text; a text box's label
  ImVec2 min{}, max{};
  bool enabled = true;
  bool masked = false;  // text boxes in password mode
  std::string hint;     // text boxes
  Color32 color{};      // labels: text colour; buttons: fill
};

class UiTrace {
 public:
  void clear() { items_.clear(); }
  // Records the last submitted item.
  void add(TracedKind kind, std::string_view text, bool enabled = true, Color32 color = {},
           bool masked = false, std::string_view hint = {}) {
    items_.push_back({kind, std::string(text), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                      enabled, masked, std::string(hint), color});
  }
  const std::vector<TracedItem>& items() const { return items_; }
  // The first item of that kind whose text equals `text`.
  std::optional<TracedItem> find(TracedKind kind, std::string_view text) const {
    for (const TracedItem& item : items_) {
      if (item.kind == kind && item.text == text) return item;
    }
    return std::nullopt;
  }

 private:
  std::vector<TracedItem> items_;
};

inline void trace_item(UiTrace* trace, TracedKind kind, std::string_view text,
                       bool enabled = true, Color32 color = {}, bool masked = false,
                       std::string_view hint = {}) {
  if (trace) trace->add(kind, text, enabled, color, masked, hint);
}

}  // namespace tarvine
