/*
 * Takes the installable files out of one byte source and hands them over only when every digest
 * matches. The work runs from the back of the file: the trailer locates the index, the index
 * locates the parts, and then the program in front and each part are hashed. load_payload opens
 * the program file and supplies a reader for it; read_payload makes all the checks through that
 * reader, so it depends on no real file. The first failure ends the read, and the half-filled
 * payload is dropped.
 */
#include "setup/payload.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>

#include "core/base/hash.h"
#include "core/bridge/amibroker_host.h"
#include "setup/install_plan.h"
#include "setup/payload_format.h"

namespace tarvine {

Result<Payload> read_payload(std::uint64_t file_size, const PayloadReadAt& read_exact) {
  // A source that hands back more or less than asked is treated as unreadable.
  const auto read_at = [&](std::uint64_t offset, std::size_t size) -> Result<std::string> {
    auto bytes = read_exact(offset, size);
    if (bytes && bytes->size() != size) return fail("The setup file cannot be read.");
    return bytes;
  };
  // A file shorter than a trailer is read whole: with 100 bytes the offset is 100 - 100 = 0
  // instead of a wrapped subtraction, and parse_payload_trailer then rejects the short tail.
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kPayloadTrailerSize);
  auto tail = read_at(file_size - tail_size, static_cast<std::size_t>(tail_size));
  if (!tail) return std::move(tail).take_error();
  auto trailer = parse_payload_trailer(*tail, file_size);
  if (!trailer) return std::move(trailer).take_error();

  // The parser has already capped index_size at 64 KiB and placed the index inside the file, so
  // the cast loses nothing and the allocation stays small.
  auto index = read_at(trailer->index_offset, static_cast<std::size_t>(trailer->index_size));
  if (!index) return std::move(index).take_error();
  if (sha256_hex(*index) != trailer->index_sha256) {
    return fail(payload_damaged("its payload index fails its SHA-256 check"));
  }
  auto entries = parse_payload_index(*index, *trailer);
  if (!entries) return std::move(entries).take_error();

  // The program in front holds the format texts the setup writes; read in
  // pieces, since only its digest is needed.
  constexpr std::uint64_t kPiece = 1 << 20;
  Sha256 program_hash;
  // With start = 2,500,000 this reads two pieces of 1,048,576 bytes and a last one of 402,848.
  // With start = 0 nothing is read, and the digest must be that of empty input.
  for (std::uint64_t at = 0; at < trailer->start; at += kPiece) {
    auto piece = read_at(at, static_cast<std::size_t>(std::min(kPiece, trailer->start - at)));
    if (!piece) return std::move(piece).take_error();
    program_hash.update(*piece);
  }
  if (program_hash.finish_hex() != trailer->program_sha256) {
    return fail(payload_damaged("the setup program itself fails its SHA-256 check"));
  }

  Payload payload;
  // The slots point into the local payload above, so it has to stay in place until the last part
  // is stored.
  const std::array<std::pair<std::string_view, std::string*>, 4> wanted = {{
      {kFeederExe, &payload.feeder},
      {kPluginX64, &payload.plugin_x64},
      {kPluginX86, &payload.plugin_x86},
      {kIconFile, &payload.icon},
  }};
  // Missing names are found from the index alone, before any part is read or hashed.
  for (const auto& [name, slot] : wanted) {
    bool listed = false;
    for (const auto& e : *entries) listed |= e.name == name;
    if (!listed) return fail(payload_damaged(fmt::format("{} is missing", name)));
  }
  // Every listed part is checked, also one this program does not install.
  for (const auto& entry : *entries) {
    // Where size_t has 32 bits, the cast below would cut a larger size down to a wrong but
    // plausible one.
    if (entry.size > std::numeric_limits<std::size_t>::max()) {
      return fail(payload_damaged(fmt::format("{} is too large for this computer", entry.name)));
    }
    auto bytes = read_at(entry.offset, static_cast<std::size_t>(entry.size));
    if (!bytes) return std::move(bytes).take_error();
    if (sha256_hex(*bytes) != entry.sha256) {
      return fail(payload_damaged(fmt::format("{} fails its SHA-256 check", entry.name)));
    }
    // Names in the index are unique, so a slot is filled at most once. A part matching no slot is
    // discarded after its check.
    for (const auto& [name, slot] : wanted) {
      if (entry.name == name) *slot = std::move(*bytes);
    }
  }
  return payload;
}

Result<Payload> load_payload(const std::optional<std::filesystem::path>& program) {
  if (!program) return fail("The setup program cannot find its own file, which carries the files to install.");
  const std::string shown = utf8_from_path(*program);
  const std::string unreadable = fmt::format("The setup file {} cannot be read.", shown);
  std::ifstream in(*program, std::ios::binary);
  if (!in) return fail(unreadable);
  in.seekg(0, std::ios::end);
  // tellg gives -1 on failure, which must not reach the unsigned cast at the end as a huge file
  // size.
  const std::streamoff end = in.tellg();
  if (!in || end < 0) return fail(unreadable);

  const PayloadReadAt read_at = [&](std::uint64_t offset, std::size_t size) -> Result<std::string> {
    // The layout checks keep every read inside the file; a short read means
    // the file changed under us or the disk failed.
    std::string bytes(size, '\0');
    // A failure flag left by an earlier read would make the seek and the read do nothing.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (!in || static_cast<std::size_t>(in.gcount()) != size) return fail(unreadable);
    return bytes;
  };
  return read_payload(static_cast<std::uint64_t>(end), read_at);
}

}  // namespace tarvine
