/*
 * Measures, shortens and draws the text pieces that table rows are built from. Widths come from
 * text_size and heights from line_height, so a caller can ask for a box's size, centre it in a row
 * and then draw it with the same numbers. The box is painted straight onto the window's draw list
 * over one reserved item, which is what layout sees.
 */
#include "feeder/tabs/live_watchlist_widgets.h"

#include "feeder/widgets/text.h"

namespace tarvine {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Start of the UTF-8 character that ends before `end`.
std::size_t previous_char(std::string_view text, std::size_t end) {
  std::size_t i = end;
  while (i > 0) {
    --i;
    // Continuation bytes look like 10xxxxxx, so the walk stops at the first byte that is not one:
    // for a three-byte character ending at 5 it returns 2.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) break;
  }
  return i;
}

}  // namespace

std::string fit_text(std::string_view text, const TextStyle& style, float max_width) {
  if (text_size(text, style).x <= max_width) return std::string(text);
  std::size_t end = text.size();
  while (end > 0) {
    end = previous_char(text, end);
    std::string shortened(text.substr(0, end));
    shortened += kEllipsis;
    if (text_size(shortened, style).x <= max_width) return shortened;
  }
  // Not even the ellipsis fits; it is returned anyway, so the result can be wider than max_width.
  return std::string(kEllipsis);
}

ImVec2 boxed_label_size(std::string_view text, const TextStyle& style, const Margins& margin) {
  const ImVec2 inner(text_size(text, style).x, line_height(style));
  return ImVec2(inner.x + margin.left + margin.right, inner.y + margin.top + margin.bottom);
}

void boxed_label(std::string_view text, const TextStyle& style, Color32 text_color,
                 const BoxLook& look) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 size = boxed_label_size(text, style, look.margin);
  // Moves the cursor, so pos has to be read first.
  ImGui::Dummy(size);
  const ImVec2 max(pos.x + size.x, pos.y + size.y);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (look.fill.a != 0) dl->AddRectFilled(pos, max, to_imgui(look.fill), look.rounding);
  if (look.stroke.width > 0.0f && look.stroke.color.a != 0) {
    dl->AddRect(pos, max, to_imgui(look.stroke.color), look.rounding, 0, look.stroke.width);
  }
  if (ImFont* font = font_for(style); font && !text.empty()) {
    dl->AddText(font, font->FontSize, ImVec2(pos.x + look.margin.left, pos.y + look.margin.top),
                to_imgui(text_color), text.data(), text.data() + text.size());
  }
}

void row_label(std::string_view text, const TextStyle& style, Color32 color, float row_top,
               float row_height, bool clip) {
  center_next_in_row(row_top, row_height, line_height(style));
  if (clip) {
    text_label(fit_text(text, style, ImGui::GetContentRegionAvail().x), style, color);
  } else {
    text_label(text, style, color);
  }
}

}  // namespace tarvine
