#pragma once
// update_state.json in the data folder: the one link between the run that
// starts the setup program and the next start of the feeder. It stops a
// repeat of the same installer within ten minutes and tells the next start
// whether the update arrived. Every operation is best effort.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/base/result.h"
#include "core/json/fields.h"
#include "core/platform/known_folders.h"

namespace tarvine {

struct UpdateAttemptState {
  std::string target_version;
  std::string sha256;  // lower-case hex
  std::int64_t attempted_at_epoch = 0;
  bool operator==(const UpdateAttemptState&) const = default;
};

inline constexpr std::int64_t kRepeatGuardSeconds = 600;

// <data folder>/update_state.json (the folder is created); none without a
// per-user data folder, in which case nothing is written or read.
std::optional<std::filesystem::path> update_state_path(const KnownFolders& folders);

// (major, minor, patch): trimmed, leading "v"/"V" removed, exactly three
// decimal pieces of at most 32 bits, each optionally after one "+".
std::optional<std::array<std::uint32_t, 3>> parse_version(std::string_view text);

// The file's exact text: two-space indent, keys in field order, no final break.
Result<std::string> write_update_state(const UpdateAttemptState& state);
// Object with all three keys once each (others ignored) or an array of three.
Result<UpdateAttemptState> read_update_state(std::string_view text);

// Writes the record (digest lower-cased); errors are ignored.
void record_update_attempt(const std::optional<std::filesystem::path>& path,
                           std::string_view target_version, std::string_view sha256,
                           std::int64_t now_epoch);
// True when a valid record names this exact target, this digest (any case)
// and lies less than ten minutes from `now_epoch` either way.
bool was_recently_attempted(const std::optional<std::filesystem::path>& path,
                            std::string_view target_version, std::string_view sha256,
                            std::int64_t now_epoch);
// The running version when it has reached the recorded target (the file is
// then deleted); a damaged file is deleted too; otherwise none, file kept.
std::optional<std::string> check_completed_update(
    const std::optional<std::filesystem::path>& path, std::string_view running_version);

}  // namespace tarvine

template <>
struct tarvine::json::RecordFields<tarvine::UpdateAttemptState> {
  static constexpr std::string_view name = "UpdateAttemptState";
  static constexpr auto fields = std::make_tuple(
      required("target_version", &UpdateAttemptState::target_version),
      required("sha256", &UpdateAttemptState::sha256),
      required("attempted_at_epoch", &UpdateAttemptState::attempted_at_epoch));
};
