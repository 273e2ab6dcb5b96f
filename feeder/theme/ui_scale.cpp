/*
 * Copies a button look, then multiplies its three outline widths and its rounding by the factor;
 * colours stay unchanged.
 */
#include "feeder/theme/ui_scale.h"

namespace tarvine {



ButtonLook UiScale::operator()(const ButtonLook& look) const {
  ButtonLook out = look;
  out.stroke = (*this)(look.stroke);
  out.hover_stroke = (*this)(look.hover_stroke);
  out.pressed_stroke = (*this)(look.pressed_stroke);
  out.rounding = look.rounding * factor;
  return out;
}



}  // namespace tarvine
