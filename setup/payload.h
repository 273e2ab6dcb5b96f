#pragma once
// The files the setup program installs. In this build they are read from a
// payload folder at run time (TarvineFeeder.exe, TarvineDataPlugin_x64.dll,
// TarvineDataPlugin_x86.dll) instead of being linked into the program; the
// icon is built in.

#include <filesystem>
#include <string>

#include "core/base/result.h"

namespace tarvine {

struct Payload {
  std::string feeder;
  std::string plugin_x64;
  std::string plugin_x86;
  std::string icon;
};

// Fails naming the first file that cannot be read.
Result<Payload> load_payload(const std::filesystem::path& folder);

}  // namespace tarvine
