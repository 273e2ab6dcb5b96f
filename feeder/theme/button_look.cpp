/*
 * Derives button colours in two steps: a builder fills a ButtonLook with the fills and strokes for
 * rest, hover and press, and state_look then picks the set for one state. Disabled has no colours
 * of its own and is faded from the resting ones. Nothing is kept between calls.
 */
#include "feeder/theme/button_look.h"

namespace tarvine {

ButtonStateLook state_look(const ButtonLook& look, ButtonState state) {
  switch (state) {
    case ButtonState::Disabled:
      // scale also cuts alpha, so an opaque fill drops from 255 to 140 and the background shows
      // through. The stroke keeps its width, so only the colours change.
      return {scale(look.fill, 0.55f), {look.stroke.width, scale(look.stroke.color, 0.45f)},
              scale(look.text_color, 0.55f), look.rounding, 0.0f};
    case ButtonState::Inactive:
      return {look.fill, look.stroke, look.text_color, look.rounding, 0.0f};
    case ButtonState::Hovered:
      return {look.hover_fill, look.hover_stroke, look.text_color, look.rounding, 1.0f};
    case ButtonState::Pressed:
      return {look.pressed_fill, look.pressed_stroke, look.text_color, look.rounding, -0.5f};
  }
  // Reached only by a value outside the enumerators, which then looks Inactive.
  return {look.fill, look.stroke, look.text_color, look.rounding, 0.0f};
}

ButtonLook tinted_look(Color32 text_color, Color32 fill, Stroke stroke, Color32 tint,
                       float rounding) {
  ButtonLook look;
  look.fill = fill;
  look.stroke = stroke;
  look.text_color = text_color;
  look.rounding = rounding;
  // Over a transparent fill the tint itself is shown faintly: at 0.12 an opaque tint keeps alpha
  // 31. Only all-zero channels count as transparent.
  if (is_transparent(fill)) {
    look.hover_fill = scale(tint, 0.12f);
    look.pressed_fill = scale(tint, 0.24f);
  } else {
    look.hover_fill = mix(fill, tint, 0.18f);
    look.pressed_fill = mix(fill, tint, 0.32f);
  }
  look.hover_stroke = {1.25f, scale(tint, 0.8f)};
  look.pressed_stroke = {1.5f, tint};
  return look;
}

ButtonLook filled_look(const ThemePalette& palette, Color32 fill, Color32 text_color) {
  ButtonLook look;
  look.fill = fill;
  look.hover_fill = mix(fill, kWhite, palette.dark ? 0.16f : 0.14f);
  look.pressed_fill = mix(fill, kBlack, 0.20f);
  // Brightening clamps at 255: a channel of 200 becomes 230, but 240 stops at 255.
  look.stroke = {1.0f, scale(fill, 1.15f)};
  look.hover_stroke = {1.5f, mix(fill, kWhite, 0.35f)};
  look.pressed_stroke = {1.5f, mix(fill, kBlack, 0.30f)};
  look.text_color = text_color;
  look.rounding = 10.0f;
  return look;
}

ButtonLook soft_look(const ThemePalette& palette, Color32 text_color, Color32 border_color) {
  ButtonLook look;
  look.fill = palette.control;
  look.hover_fill = mix(palette.control, border_color, palette.dark ? 0.22f : 0.14f);
  look.pressed_fill = mix(palette.control, border_color, palette.dark ? 0.36f : 0.26f);
  look.stroke = {1.0f, border_color};
  look.hover_stroke = {1.5f, mix(border_color, text_color, 0.45f)};
  look.pressed_stroke = {1.5f, text_color};
  look.text_color = text_color;
  look.rounding = 10.0f;
  return look;
}

}  // namespace tarvine
