#pragma once
// The files the setup program installs, carried in its own program file
// (see payload_format.h) and checked against the SHA-256 recorded for each
// when the program was packed. Nothing else is read from disk.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/base/result.h"

namespace tarvine {

struct Payload {
  std::string feeder;      // TarvineFeeder.exe
  std::string plugin_x64;  // TarvineDataPlugin_x64.dll
  std::string plugin_x86;  // TarvineDataPlugin_x86.dll
  std::string icon;        // tarvine.ico
};

// Gives `size` bytes from `offset`, or an error; never more than asked.
using PayloadReadAt = std::function<Result<std::string>(std::uint64_t offset, std::size_t size)>;

// Reads and checks every part, and the program in front of them, before
// giving any: a damaged file gives an error naming what is damaged (the
// part's file name, the index, the trailer or the program itself) and no
// payload.
Result<Payload> read_payload(std::uint64_t file_size, const PayloadReadAt& read_exact);

// From the running setup program's own file; none: its path is unknown.
Result<Payload> load_payload(const std::optional<std::filesystem::path>& program);

}  // namespace tarvine
