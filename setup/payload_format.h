#pragma once
// The layout of the files the setup program carries, appended to its own
// program file at build time (by pack_payload.cmake):
//
//   [program][part 1]...[part n][index][trailer]
//
// The parts lie back to back from `start`, in index order. The index is
// text, one line per part: "<sha256 hex> <size> <name>\n". The trailer is
// the last kPayloadTrailerSize bytes of the file:
//   "TARVINE-PAYLOAD 2 start=<20 digits> index=<20 digits> sha256=<64 hex>
//    program=<64 hex>\n" (one line)
// giving where the first part begins, the index's length, the index's
// SHA-256 and the SHA-256 of the program in front of the parts (which holds
// the format texts the setup writes, so its damage is named too). Text
// fields keep the format writable by a CMake script and readable in a hex
// dump. Pure: bytes in, layout or error text out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace tarvine {

inline constexpr std::string_view kPayloadMagic = "TARVINE-PAYLOAD ";
inline constexpr std::size_t kPayloadTrailerSize = 217;
// Far above what the setup carries; a larger index or count is damage.
inline constexpr std::uint64_t kPayloadMaxIndexSize = 64 * 1024;
inline constexpr std::size_t kPayloadMaxParts = 32;
inline constexpr std::size_t kPayloadMaxNameLength = 64;

struct PayloadTrailer {
  std::uint64_t start = 0;         // where the first part begins
  std::uint64_t index_offset = 0;  // where the index begins
  std::uint64_t index_size = 0;
  std::string index_sha256;        // 64 lower-case hex digits
  std::string program_sha256;      // of the bytes before `start`; 64 lower-case hex digits
};

struct PayloadEntry {
  std::string name;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// "The setup file is damaged: {what}. Download the setup program again."
std::string payload_damaged(std::string_view what);

// `tail`: the file's last kPayloadTrailerSize bytes (all of it when shorter).
Result<PayloadTrailer> parse_payload_trailer(std::string_view tail, std::uint64_t file_size);

// The index text, already checked against its SHA-256. Every part must lie
// between the trailer's start and the index, with nothing left over.
Result<std::vector<PayloadEntry>> parse_payload_index(std::string_view index, const PayloadTrailer& trailer);

}  // namespace tarvine
