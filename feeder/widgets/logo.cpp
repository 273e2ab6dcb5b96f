/*
 * Carries an image through the font atlas and draws it from there. A rectangle is reserved before
 * the atlas is built and filled with pixels afterwards, using the index that the reservation
 * returned. Drawing needs no index: it finds the glyph again by its codepoint in the first font.
 */
#include "feeder/widgets/logo.h"

#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "feeder/assets/image_scale.h"

namespace tarvine {

namespace {

// Outside every glyph range the fonts load.
constexpr ImWchar kLogoCodepoint = 0xE000;

}  // namespace

int reserve_logo(ImFontAtlas& atlas, float scale) {
  if (atlas.Fonts.empty()) return -1;
  return atlas.AddCustomRectFontGlyph(atlas.Fonts[0], kLogoCodepoint,
                                      scaled_pixels(kLogoWidthPoints, scale),
                                      scaled_pixels(kLogoHeightPoints, scale), 0.0f);
}

bool paint_logo(ImFontAtlas& atlas, int rect_index) {
  // Also catches the -1 that reserve_logo returns when there is no font.
  if (rect_index < 0 || rect_index >= atlas.CustomRects.Size) return false;
  const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(rect_index);
  if (!rect->IsPacked()) return false;
  auto image = logo_pixels(rect->Width, rect->Height);
  if (!image) return false;
  unsigned char* pixels = nullptr;
  int tex_width = 0, tex_height = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &tex_width, &tex_height);
  if (!pixels || rect->X + rect->Width > tex_width || rect->Y + rect->Height > tex_height) {
    return false;
  }
  // Atlas rows are wider than the image, so each row is copied separately. With tex_width 512 and
  // the rectangle at X 10, Y 2, the first row starts at byte (2 * 512 + 10) * 4 = 4136.
  for (int y = 0; y < rect->Height; ++y) {
    std::memcpy(pixels + (static_cast<std::size_t>(rect->Y + y) * tex_width + rect->X) * 4,
                image->pixels.data() + static_cast<std::size_t>(y) * rect->Width * 4,
                static_cast<std::size_t>(rect->Width) * 4);
  }
  return true;
}

void logo_image(UiScale px, float rounding) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // Takes up the layout space first, so the header keeps its shape even when the glyph is missing.
  ImGui::Dummy(px(kLogoWidthPoints, kLogoHeightPoints));
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (atlas->Fonts.empty()) return;
  const ImFontGlyph* glyph = atlas->Fonts[0]->FindGlyphNoFallback(kLogoCodepoint);
  if (!glyph) return;
  // One texel per screen pixel: the image was made at exactly this size.
  const ImVec2 min(IM_FLOOR(pos.x + 0.5f), IM_FLOOR(pos.y + 0.5f));
  const ImVec2 max(min.x + (glyph->X1 - glyph->X0), min.y + (glyph->Y1 - glyph->Y0));
  ImGui::GetWindowDrawList()->AddImageRounded(atlas->TexID, min, max, ImVec2(glyph->U0, glyph->V0),
                                              ImVec2(glyph->U1, glyph->V1), IM_COL32_WHITE,
                                              px(rounding));
}

}  // namespace tarvine
