#include "setup/payload.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "core/bridge/amibroker_host.h"
#include "setup/install_plan.h"
#include "setup/setup_assets.h"

namespace tarvine {
namespace {

Result<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("Setup payload file {} cannot be read.", utf8_from_path(path)));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return fail(fmt::format("Setup payload file {} cannot be read.", utf8_from_path(path)));
  return s.str();
}

}  // namespace

Result<Payload> load_payload(const std::filesystem::path& folder) {
  Payload p;
  for (auto [name, slot] : {std::pair{kFeederExe, &p.feeder}, std::pair{kPluginX64, &p.plugin_x64},
                            std::pair{kPluginX86, &p.plugin_x86}}) {
    auto bytes = read_whole(folder / std::string(name));
    if (!bytes) return std::move(bytes).take_error();
    *slot = std::move(*bytes);
  }
  const auto icon = setup_icon_ico();
  p.icon.assign(reinterpret_cast<const char*>(icon.data()), icon.size());
  return p;
}

}  // namespace tarvine
