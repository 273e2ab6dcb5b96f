#pragma once
// The setup window's light look: its colours, the fonts at the sizes the
// page uses, and the routine that applies them to the toolkit's style.

#include <map>

#include <imgui.h>

namespace tarvine {

namespace setup_color {
inline constexpr ImU32 rgb(unsigned v) {
  return IM_COL32((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, 0xFF);
}
inline constexpr ImU32 kText = rgb(0x0F172A);
inline constexpr ImU32 kPanel = rgb(0xEEF2F7);
inline constexpr ImU32 kWindow = rgb(0xFFFFFF);
inline constexpr ImU32 kField = rgb(0xF8FAFC);
inline constexpr ImU32 kIdle = rgb(0xF1F5F9);
inline constexpr ImU32 kBorder = rgb(0xCBD5E1);
inline constexpr ImU32 kBrand = rgb(0x10B981);
inline constexpr ImU32 kAccent = rgb(0x0284C7);
inline constexpr ImU32 kSecondary = rgb(0x64748B);
inline constexpr ImU32 kErrorFill = rgb(0xFEE2E2);
inline constexpr ImU32 kErrorBorder = rgb(0xEF4444);
inline constexpr ImU32 kErrorText = rgb(0xB91C1C);
inline constexpr ImU32 kLogLine = rgb(0x059669);
inline constexpr ImU32 kDanger = rgb(0xDC2626);
inline constexpr ImU32 kOnColour = rgb(0xFFFFFF);
}  // namespace setup_color

enum class SetupFamily { Inter, Sora };

// Fonts baked into the atlas, one per family and size in points, each
// rasterised at its size times the display's scale.
class SetupFonts {
 public:
  // Registers every size the page uses into a cleared atlas; call before the
  // atlas is built.
  void load(ImGuiIO& io, float scale = 1.0f);
  // The nearest loaded font (ImGui's default font when none loaded).
  ImFont* get(SetupFamily family, float size) const;
  static constexpr float kBodySize = 14.0f;

 private:
  std::map<std::pair<int, int>, ImFont*> fonts_;
};

// The page's style from the toolkit's defaults, its sizes times `scale`.
void apply_setup_style(ImGuiStyle& style, float scale = 1.0f);

}  // namespace tarvine
