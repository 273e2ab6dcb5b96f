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

void put16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

std::string icon_from_png(std::span<const unsigned char> png, int size) {
  std::string out;
  put16(out, 0);
  put16(out, 1);  // icon
  put16(out, 1);  // one image
  out.push_back(static_cast<char>(size >= 256 ? 0 : size));
  out.push_back(static_cast<char>(size >= 256 ? 0 : size));
  out.push_back(0);  // no palette
  out.push_back(0);
  put16(out, 1);   // planes
  put16(out, 32);  // bits per pixel
  put32(out, static_cast<std::uint32_t>(png.size()));
  put32(out, 22);  // the image follows the one entry
  out.append(reinterpret_cast<const char*>(png.data()), png.size());
  return out;
}

Result<Payload> load_payload(const std::filesystem::path& folder) {
  Payload p;
  for (auto [name, slot] : {std::pair{kFeederExe, &p.feeder}, std::pair{kPluginX64, &p.plugin_x64},
                            std::pair{kPluginX86, &p.plugin_x86}}) {
    auto bytes = read_whole(folder / std::string(name));
    if (!bytes) return std::move(bytes).take_error();
    *slot = std::move(*bytes);
  }
  const auto icon = folder / std::string(kIconFile);
  std::error_code ec;
  if (std::filesystem::is_regular_file(icon, ec)) {
    auto bytes = read_whole(icon);
    if (!bytes) return std::move(bytes).take_error();
    p.icon = std::move(*bytes);
  } else {
    p.icon = icon_from_png(setup_logo_png(), 48);
  }
  return p;
}

}  // namespace tarvine
