/*
 * Loads the setup page's fonts into the ImGui atlas and sets its light style. SetupFonts::load
 * runs before the atlas is built and again after a scale change; get then finds a font by its size
 * in points, whatever the scale. apply_setup_style starts from fresh defaults on every call.
 */
#include "setup/setup_style.h"

#include <cmath>

#include "feeder/loop/display_scale.h"
#include "setup/setup_assets.h"

namespace tarvine {
namespace {

// Tenths of a point as a whole number, so 12.5 becomes 125 and the map never compares floats.
int size_key(float size) { return static_cast<int>(std::lround(size * 10.0f)); }

ImFont* add_font(ImGuiIO& io, std::span<const unsigned char> data, float size, bool merge,
                 const ImWchar* ranges) {
  // Data too short to be a font gives null, and load then leaves that size out.
  if (data.size() < 16) return nullptr;
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;  // the bytes live in the program image
  config.MergeMode = merge;
  return io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(data.data()), static_cast<int>(data.size()),
                                        size, &config, ranges);
}

}  // namespace

void SetupFonts::load(ImGuiIO& io, float scale) {
  // Clearing the atlas frees its fonts, so the pointers kept in fonts_ must go with them.
  io.Fonts->Clear();
  fonts_.clear();
  // Pairs of first and last code point, ended by 0. They are static because ImGui keeps the
  // pointer until the atlas is built.
  static const ImWchar kTextRanges[] = {0x0020, 0x00FF, 0x2013, 0x2014, 0x2022, 0x2022, 0};
  static const ImWchar kSymbolRanges[] = {0x2713, 0x2713, 0x2715, 0x2715, 0x25B6, 0x25B6, 0x2B07, 0x2B07, 0};
  const auto add = [&](SetupFamily family, float size) {
    const auto data = family == SetupFamily::Inter ? setup_font_inter() : setup_font_sora();
    ImFont* font = add_font(io, data, size * scale, false, kTextRanges);
    if (!font) return;
    // Merged into the font added just before, so text and symbols share one ImFont; this call must
    // directly follow that one.
    add_font(io, setup_font_symbols(), size * scale, true, kSymbolRanges);
    fonts_[{static_cast<int>(family), size_key(size)}] = font;
  };
  // The ordinary size first: it becomes the atlas's default font.
  add(SetupFamily::Inter, kBodySize);
  for (float size : {11.5f, 12.0f, 12.5f, 13.5f, 14.5f, 16.0f}) add(SetupFamily::Inter, size);
  for (float size : {16.0f, 20.0f}) add(SetupFamily::Sora, size);
}

// A size that was not loaded gives Inter at 14 points, for Sora too.
ImFont* SetupFonts::get(SetupFamily family, float size) const {
  auto found = fonts_.find({static_cast<int>(family), size_key(size)});
  if (found != fonts_.end()) return found->second;
  if (auto body = fonts_.find({static_cast<int>(SetupFamily::Inter), size_key(kBodySize)}); body != fonts_.end()) {
    return body->second;
  }
  return ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
}

void apply_setup_style(ImGuiStyle& style, float scale) {
  using namespace setup_color;
  // From the defaults each frame, so the scale applies once.
  style = ImGuiStyle();
  ImGui::StyleColorsLight(&style);
  const auto c = [](ImU32 v) { return ImGui::ColorConvertU32ToFloat4(v); };
  style.Colors[ImGuiCol_Text] = c(kText);
  style.Colors[ImGuiCol_WindowBg] = c(kWindow);
  style.Colors[ImGuiCol_ChildBg] = c(kPanel);
  style.Colors[ImGuiCol_FrameBg] = c(kField);
  style.Colors[ImGuiCol_FrameBgHovered] = c(kField);
  style.Colors[ImGuiCol_FrameBgActive] = c(kField);
  style.Colors[ImGuiCol_Button] = c(kIdle);
  style.Colors[ImGuiCol_ButtonHovered] = c(rgb(0xE2E8F0));
  style.Colors[ImGuiCol_ButtonActive] = c(rgb(0xCBD5E1));
  style.Colors[ImGuiCol_Border] = c(kBorder);
  style.Colors[ImGuiCol_CheckMark] = c(kText);
  style.FrameBorderSize = 1.0f;
  style.FrameRounding = 6.0f;
  style.GrabRounding = 6.0f;
  style.WindowBorderSize = 0.0f;
  style.ChildBorderSize = 0.0f;
  style.WindowRounding = 0.0f;
  // Comes last so that the border and rounding set above are scaled too.
  scale_style(style, scale);
}

}  // namespace tarvine
