#include "feeder/widgets/logo.h"

#include <cstring>

#include <imgui.h>

#include "feeder/assets/embedded.h"
#include "feeder/assets/svg_raster.h"

namespace tarvine {

namespace {

// Outside every glyph range the fonts load.
constexpr ImWchar kLogoCodepoint = 0xE000;

}  // namespace

int reserve_logo(ImFontAtlas& atlas) {
  if (atlas.Fonts.empty()) return -1;
  return atlas.AddCustomRectFontGlyph(atlas.Fonts[0], kLogoCodepoint, kLogoPixelWidth,
                                      kLogoPixelHeight, 0.0f);
}

bool paint_logo(ImFontAtlas& atlas, int rect_index) {
  if (rect_index < 0 || rect_index >= atlas.CustomRects.Size) return false;
  const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(rect_index);
  if (!rect->IsPacked()) return false;
  auto image = rasterize_svg(embedded_logo_svg(), kLogoPixelWidth, kLogoPixelHeight);
  if (!image) return false;
  unsigned char* pixels = nullptr;
  int tex_width = 0, tex_height = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &tex_width, &tex_height);
  if (!pixels || rect->X + rect->Width > tex_width || rect->Y + rect->Height > tex_height) {
    return false;
  }
  for (int y = 0; y < kLogoPixelHeight; ++y) {
    std::memcpy(pixels + (static_cast<std::size_t>(rect->Y + y) * tex_width + rect->X) * 4,
                image->pixels.data() + static_cast<std::size_t>(y) * kLogoPixelWidth * 4,
                static_cast<std::size_t>(kLogoPixelWidth) * 4);
  }
  return true;
}

void logo_image(float width, float height, float rounding) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, height));
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (atlas->Fonts.empty()) return;
  const ImFontGlyph* glyph = atlas->Fonts[0]->FindGlyphNoFallback(kLogoCodepoint);
  if (!glyph) return;
  ImGui::GetWindowDrawList()->AddImageRounded(
      atlas->TexID, pos, ImVec2(pos.x + width, pos.y + height), ImVec2(glyph->U0, glyph->V0),
      ImVec2(glyph->U1, glyph->V1), IM_COL32_WHITE, rounding);
}

}  // namespace tarvine
