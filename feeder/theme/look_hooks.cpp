// The look's hooks into the frame update: panel colours, start-up
// installation, restyling after the Appearance Studio and the top strip.
#include <imgui.h>
#include <imgui_internal.h>

#include "feeder/app.h"
#include "feeder/panels.h"
#include "feeder/theme/fonts.h"
#include "feeder/theme/gradient_strip.h"
#include "feeder/theme/look.h"
#include "feeder/theme/text_styles.h"
#include "feeder/widgets/logo.h"

namespace tarvine {

ThemePalette palette_of(const FeederApp& app) {
  return build_theme_palette(app.config.theme_mode, app.config.accent_color);
}

PanelColors panel_colors(const FeederApp& app) {
  const ThemePalette p = palette_of(app);
  PanelColors colors;
  colors.app_bg = to_imgui(p.app_bg);
  colors.surface = to_imgui(p.surface);
  colors.surface_alt = to_imgui(p.surface_alt);
  colors.border = to_imgui(p.border);
  colors.border_strong = to_imgui(p.border_strong);
  return colors;
}

void install_look(FeederApp& app) {
  if (!ImGui::GetCurrentContext()) return;
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  atlas.Clear();
  install_fonts(atlas, app.ui_scale.factor);
  const int logo = reserve_logo(atlas, app.ui_scale.factor);
  atlas.Build();
  paint_logo(atlas, logo);
  // The atlas keeps a copy of every font file per size until this; the
  // glyphs and the texture stay.
  atlas.ClearInputData();
  apply_look(app);
}

void apply_look(FeederApp& app) {
  apply_text_styles(palette_of(app), app.config.compact_density, app.ui_scale.factor);
}

void paint_accent_strip(FeederApp& app, float min_x, float min_y, float max_x, float max_y) {
  const StripMesh mesh = gradient_strip_mesh(min_x, min_y, max_x, max_y, palette_of(app), app.ui_scale.factor);
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  dl->PrimReserve(static_cast<int>(mesh.indices.size()), static_cast<int>(mesh.vertices.size()));
  for (const StripVertex& v : mesh.vertices) {
    dl->PrimWriteVtx(ImVec2(v.x, v.y), uv, to_imgui(v.color));
  }
  for (std::uint16_t i : mesh.indices) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
}

}  // namespace tarvine
