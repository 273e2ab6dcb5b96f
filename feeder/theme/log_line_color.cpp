#include "feeder/theme/log_line_color.h"

namespace tarvine {

Color32 log_line_color(std::string_view line, const ThemePalette& p) {
  auto has = [line](std::string_view word) { return line.find(word) != std::string_view::npos; };
  // Lower-case "error" anywhere: "errors" and "terror" count, "Error:" does not.
  if (has("[ERROR]") || has("error")) return p.danger_text;
  if (has("[SUCCESS]")) return p.success_text;
  if (has("[IPC]")) return p.accent;
  if (has("[Backfill]")) return p.warning_text;
  return p.text;
}

}  // namespace tarvine
