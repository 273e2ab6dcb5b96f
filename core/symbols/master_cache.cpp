#include "core/symbols/master_cache.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include <fmt/format.h>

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

std::string io_error(std::string_view what, const fs::path& path, int err) {
  return fmt::format("{} {}: {}", what, shown(path), std::strerror(err));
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

  fs::path temp = path;
  temp += ".tmp";
  {
    File f = open_file(temp, "wb");
    if (!f) return fail(io_error("cannot create", temp, errno));
    const std::string& bytes = *text;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
      const int err = errno;
      f.reset();
      std::error_code ignored;
      fs::remove(temp, ignored);
      return fail(io_error("cannot write", temp, err));
    }
    if (std::fflush(f.get()) != 0) {
      const int err = errno;
      f.reset();
      std::error_code ignored;
      fs::remove(temp, ignored);
      return fail(io_error("cannot write", temp, err));
    }
    std::FILE* raw = f.release();
    if (std::fclose(raw) != 0) {
      const int err = errno;
      std::error_code ignored;
      fs::remove(temp, ignored);
      return fail(io_error("cannot write", temp, err));
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail(fmt::format("cannot replace {}: {}", shown(path), ec.message()));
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
