#pragma once
// The files the setup program installs. In this build they are read from a
// payload folder at run time (TarvineFeeder.exe, TarvineDataPlugin_x64.dll,
// TarvineDataPlugin_x86.dll and, when present, tarvine.ico) instead of being
// linked into the program.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/base/result.h"

namespace tarvine {

struct Payload {
  std::string feeder;
  std::string plugin_x64;
  std::string plugin_x86;
  std::string icon;
};

// Fails naming the first file that cannot be read; without tarvine.ico the
// icon is made from the window's 48-pixel PNG.
Result<Payload> load_payload(const std::filesystem::path& folder);

// An .ico file holding one PNG image (the form Windows reads since Vista).
std::string icon_from_png(std::span<const unsigned char> png, int size);

}  // namespace tarvine
