#pragma once
// How a button looks in each of its states, and the looks of the four button
// routines, as plain values (the widgets in feeder/widgets draw them).

#include "feeder/theme/color.h"
#include "feeder/theme/palette.h"

namespace tarvine {

struct Stroke {
  float width = 0.0f;
  Color32 color;
  bool operator==(const Stroke&) const = default;
};

struct ButtonLook {
  Stroke stroke;
  Stroke hover_stroke;
  Stroke pressed_stroke;
  Color32 fill;
  Color32 hover_fill;
  Color32 pressed_fill;
  Color32 text_color;
  float rounding = 0.0f;
  bool operator==(const ButtonLook&) const = default;
};

enum class ButtonState { Disabled, Inactive, Hovered, Pressed };

// What one state draws: fill, border, label colour, corner radius and how
// far the shape grows beyond the button's rectangle.
struct ButtonStateLook {
  Color32 fill;
  Stroke stroke;
  Color32 text;
  float rounding = 0.0f;
  float expansion = 0.0f;
  bool operator==(const ButtonStateLook&) const = default;
};

ButtonStateLook state_look(const ButtonLook& look, ButtonState state);

// Toggles, chips, swatches, tabs and link buttons: hover and press move the
// fill toward the tint (or show the tint itself over a transparent fill).
ButtonLook tinted_look(Color32 text_color, Color32 fill, Stroke stroke, Color32 tint,
                       float rounding);
// A solid button on `fill`.
ButtonLook filled_look(const ThemePalette& palette, Color32 fill, Color32 text_color);
// A quiet button on the control colour.
ButtonLook soft_look(const ThemePalette& palette, Color32 text_color, Color32 border_color);

}  // namespace tarvine
