#pragma once
// The palette of the frame, from the application's appearance settings.

#include "feeder/theme/palette.h"

namespace tarvine {

class FeederApp;

ThemePalette palette_of(const FeederApp& app);

}  // namespace tarvine
