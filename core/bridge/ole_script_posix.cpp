#include "core/bridge/ole_script.h"

namespace tarvine {

// No Windows script host here; a script file is read as UTF-8.
AnsiEncoder script_host_encoder() {
  return [](std::string_view utf8_char) -> std::optional<std::string> { return std::string(utf8_char); };
}

}  // namespace tarvine
