#include "core/symbols/master_cache.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/platform/atomic_file.h"
#include "core/symbols/master_cache_codec.h"

namespace tarvine {
namespace {

namespace fs = std::filesystem;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_file(const fs::path& path, const char* mode) {
#ifdef _WIN32
  const std::wstring wmode(mode, mode + std::strlen(mode));
  return File(_wfopen(path.c_str(), wmode.c_str()));
#else
  return File(std::fopen(path.c_str(), mode));
#endif
}

// UTF-8 on every platform; a narrow conversion could throw on Windows.
std::string shown(const fs::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace

fs::path master_cache_path(BrokerType broker, const fs::path& data_folder) {
  const fs::path folder = data_folder / "masters";
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  return folder / (std::string(broker_type_name(broker)) + ".json");
}

Status save_master_cache(BrokerType broker, const std::vector<InstrumentRecord>& rows,
                         const fs::path& data_folder) {
  const fs::path path = master_cache_path(broker, data_folder);
  auto text = encode_master_cache(rows);
  if (!text) return std::move(text).take_error();

  // A temporary file of its own (as for config.json): two saves of one broker
  // at once, the start-up refresh and a download the user asked for, must not
  // write into the same temporary file.
  if (Status written = write_file_atomically(path, *text, /*owner_only=*/false); !written) {
    return fail(fmt::format("cannot write {}: {}", shown(path), written.error()));
  }
  return ok_status();
}

std::optional<std::vector<InstrumentRecord>> load_master_cache(BrokerType broker,
                                                               const fs::path& data_folder) {
  const fs::path path = master_cache_path(broker, data_folder);
  File f = open_file(path, "rb");
  if (!f) return std::nullopt;
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  MasterCacheParser parser(/*normalize=*/true, ec ? 0 : std::size_t(size));
  // Read in pieces: the parser keeps only the rows not yet parsed.
  constexpr std::size_t kPiece = 1 << 20;
  std::unique_ptr<char[]> piece(new char[kPiece]);
  for (;;) {
    const std::size_t got = std::fread(piece.get(), 1, kPiece, f.get());
    if (got > 0 && !parser.feed(std::string_view(piece.get(), got))) return std::nullopt;
    if (got < kPiece) {
      if (std::ferror(f.get())) return std::nullopt;
      break;
    }
  }
  if (!parser.finish()) return std::nullopt;
  return parser.take_rows();
}

bool is_master_cache_fresh(BrokerType broker, const ist::CivilDate& today,
                           const fs::path& data_folder) {
  const fs::path path = master_cache_path(broker, data_folder);
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  if (ec) return false;
  const auto sys = std::chrono::file_clock::to_sys(written);
  const std::int64_t secs =
      std::chrono::floor<std::chrono::seconds>(sys).time_since_epoch().count();
  return ist::date_of(secs) == today;
}

}  // namespace tarvine
