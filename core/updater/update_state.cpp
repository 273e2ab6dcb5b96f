/*
 * Keeps a small JSON record of the last update attempt and answers two questions from it. Before a
 * start, was_recently_attempted compares target, digest and time with the record that
 * record_update_attempt wrote. After a restart, check_completed_update compares the running
 * version with the recorded target and deletes the record once that is reached. A missing path or
 * unreadable file counts as no record, so these functions never report an error to their caller.
 */
#include "core/updater/update_state.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include "core/base/text.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace tarvine {

namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses keep this from being read as a function declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The range is checked after every digit, so value is below 2^32 before each multiplication and
// the 64-bit sum cannot wrap. "4294967295" passes, "4294967296" does not; "+5" gives 5 and a lone
// "+" gives none.
std::optional<std::uint32_t> parse_piece(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::filesystem::path> update_state_path(const KnownFolders& folders) {
  std::optional<std::filesystem::path> folder = data_folder(folders);
  if (!folder) return std::nullopt;
  std::error_code ignored;
  // A failure here is ignored and the path still returned; reading or writing the file then simply
  // fails later.
  std::filesystem::create_directories(*folder, ignored);
  return *folder / "update_state.json";
}

std::optional<std::array<std::uint32_t, 3>> parse_version(std::string_view text) {
  std::string_view rest = trim_view(text);
  while (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);
  std::array<std::uint32_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const std::optional<std::uint32_t> n = parse_piece(rest.substr(0, dot));
    if (!n) return std::nullopt;
    out[i] = *n;
    if (!last) rest.remove_prefix(dot + 1);
  }
  return out;
}

Result<std::string> write_update_state(const UpdateAttemptState& state) {
  return json::write_pretty(state);
}

Result<UpdateAttemptState> read_update_state(std::string_view text) {
  return json::read<UpdateAttemptState>(text);
}

void record_update_attempt(const std::optional<std::filesystem::path>& path,
                           std::string_view target_version, std::string_view sha256,
                           std::int64_t now_epoch) {
  if (!path) return;
  const UpdateAttemptState state{std::string(target_version), ascii_lower(sha256), now_epoch};
  Result<std::string> text = write_update_state(state);
  // The text is made before the file is opened, because opening truncates it; a failed conversion
  // leaves the old record intact.
  if (!text) return;
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  out.write(text->data(), static_cast<std::streamsize>(text->size()));
}

bool was_recently_attempted(const std::optional<std::filesystem::path>& path,
                            std::string_view target_version, std::string_view sha256,
                            std::int64_t now_epoch) {
  if (!path) return false;
  const std::optional<std::string> text = read_file(*path);
  if (!text) return false;
  const Result<UpdateAttemptState> state = read_update_state(*text);
  if (!state) return false;
  // Compared as text, not as parsed versions, so "v1.2.0" and "1.2.0" count as different targets.
  if (state->target_version != target_version) return false;
  if (!iequals_ascii(state->sha256, sha256)) return false;
  // In unsigned arithmetic, so that a far-off (or hostile) time stamp cannot overflow.
  const auto now = static_cast<std::uint64_t>(now_epoch);
  const auto then = static_cast<std::uint64_t>(state->attempted_at_epoch);
  // Subtracts the smaller from the larger, so a clock set back is handled too. With a record at
  // 1000, a time of 1599 gives 599 and counts as recent, 1600 gives 600 and does not, and 900
  // gives 100 and does.
  const std::uint64_t diff = now_epoch >= state->attempted_at_epoch ? now - then : then - now;
  return diff < static_cast<std::uint64_t>(kRepeatGuardSeconds);
}

std::optional<std::string> check_completed_update(
    const std::optional<std::filesystem::path>& path, std::string_view running_version) {
  if (!path) return std::nullopt;
  const std::optional<std::string> text = read_file(*path);
  if (!text) return std::nullopt;
  const Result<UpdateAttemptState> state = read_update_state(*text);
  if (!state) {
    remove_quietly(*path);
    return std::nullopt;
  }
  const auto running = parse_version(running_version);
  const auto target = parse_version(state->target_version);
  // A version that does not parse proves nothing about the update, so the record stays.
  if (!running || !target) return std::nullopt;
  // Arrays compare piece by piece as numbers, so 1.10.0 is above 1.9.9.
  if (*running < *target) return std::nullopt;
  // With the record gone, later starts do not announce the same update again.
  remove_quietly(*path);
  return std::string(running_version);
}

}  // namespace tarvine
