#pragma once
// Small pieces the setup tabs share: the busy spinner.

#include "feeder/theme/color.h"
#include "feeder/theme/ui_scale.h"

namespace tarvine {

// A turning arc one text line high, after the previous item on the same row.
void busy_spinner(UiScale px, Color32 color);

}  // namespace tarvine
