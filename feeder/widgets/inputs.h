#pragma once
// Text boxes on the text-edit background: ImGui shares one frame colour
// between text boxes and other framed widgets, so text boxes push their own.

#include "feeder/theme/palette.h"

namespace tarvine {

class ScopedInputColors {
 public:
  explicit ScopedInputColors(const ThemePalette& palette);
  ~ScopedInputColors();
  ScopedInputColors(const ScopedInputColors&) = delete;
  ScopedInputColors& operator=(const ScopedInputColors&) = delete;
};

}  // namespace tarvine
