/*
 * Fetches a setup program as a stream, verifies it and starts it, telling a sink about each stage.
 * Checks that need no network come first; the reply handler then opens the partial file, and each
 * chunk passes through one writer that counts, hashes and stores it. The file gets its final name
 * only once it is closed and its header and digest match. Errors travel back as a returned status,
 * and the coroutine at the end, which runs the work on the blocking pool, turns them into a Failed
 * event.
 */
#include "core/updater/download_installer.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include "core/base/hash.h"
#include "core/base/text.h"
#include "core/platform/known_folders.h"
#include "core/updater/installer_names.h"
#include "core/updater/platform_url.h"
#include "core/updater/silent_launch.h"
#include "core/updater/stream_get.h"
#include "core/updater/update_state.h"

namespace tarvine {

namespace {

// Used for clean-up, where the file may not exist and the error already being reported matters
// more than a failed removal.
void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

std::FILE* create_part_file(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"wb");
#else
  // The left-over was removed just before: a file that is there again was
  // planted (shared /tmp), so never open through it.
  return std::fopen(path.c_str(), "wbx");
#endif
}

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// The body's way to disk: count, limit, hash, write, report, chunk by chunk.
class PartWriter {
 public:
  // The sink is held by reference, so it has to outlive the writer.
  PartWriter(std::filesystem::path path, const DownloadSink& sink)
      : path_(std::move(path)), sink_(sink) {}
  // The writer owns the open FILE, and a copy would close it a second time.
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;
  // Only closes the file; deleting it is left to discard().
  ~PartWriter() { close(); }

  // Has to succeed before take() or finish() is called, since both use the file without checking
  // for null.
  bool open() {
    file_ = create_part_file(path_);
    return file_ != nullptr;
  }

  // False with `error_` set when the download must stop.
  bool take(std::string_view chunk) {
    // The first two bytes may arrive in separate chunks, so they are gathered across calls: "M"
    // followed by "Z..." still fills the header.
    for (std::size_t i = 0; header_size_ < 2 && i < chunk.size(); ++i) {
      header_[header_size_++] = chunk[i];
    }
    received_ += chunk.size();
    // Counted before writing, so the chunk that crosses the limit never reaches the disk. This
    // covers replies that announce no length or too small a one.
    if (received_ > kInstallerSizeLimit) {
      discard();
      error_ = "Downloaded installer exceeded 150 MB limit.";
      return false;
    }
    hash_.update(chunk);
    if (std::fwrite(chunk.data(), 1, chunk.size(), file_) != chunk.size()) {
      // errno is saved first because closing and removing the file can overwrite it.
      const int code = errno;
      discard();
      error_ = fmt::format("Failed writing temporary installer: {}", errno_text(code));
      return false;
    }
    DownloadEvent event;
    event.total = total_;
    // The running total, not the size of this chunk; the event's kind stays at its default,
    // Downloading.
    event.downloaded = received_;
    sink_(std::move(event));
    return true;
  }

  // Flushes and closes; false with `error_` set (the file then deleted).
  bool finish() {
    // Buffered bytes may reach the disk only now, so a full disk can show up here after every
    // fwrite has succeeded.
    if (std::fflush(file_) != 0) {
      const int code = errno;
      discard();
      error_ = fmt::format("Failed flushing temporary installer: {}", errno_text(code));
      return false;
    }
    const bool closed = std::fclose(file_) == 0;
    const int code = errno;
    // The stream is gone after fclose even when that fails, so the pointer is cleared either way
    // and the destructor does not close it again.
    file_ = nullptr;
    if (!closed) {
      remove_quietly(path_);
      error_ = fmt::format("Failed flushing temporary installer: {}", errno_text(code));
      return false;
    }
    return true;
  }

  void discard() {
    // Closing comes first because Windows does not delete a file that is still open this way.
    close();
    remove_quietly(path_);
  }

  void set_total(std::optional<std::uint64_t> total) { total_ = total; }
  bool is_executable() const { return header_size_ == 2 && header_[0] == 'M' && header_[1] == 'Z'; }
  std::string digest_hex() { return hash_.finish_hex(); }
  const std::string& error() const { return error_; }

 private:
  void close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }

  std::filesystem::path path_;
  const DownloadSink& sink_;
  std::FILE* file_ = nullptr;
  Sha256 hash_;
  char header_[2] = {0, 0};
  std::size_t header_size_ = 0;
  std::uint64_t received_ = 0;
  // Stays empty when neither the reply nor the version info gives a size.
  std::optional<std::uint64_t> total_;
  std::string error_;
};

void send(const DownloadSink& sink, DownloadEvent::Kind kind) {
  DownloadEvent event;
  event.kind = kind;
  sink(std::move(event));
}

}  // namespace

UpdaterEnv system_updater_env() {
  const KnownFolders folders = system_known_folders();
  UpdaterEnv env;
  env.temp_folder = folders.temp.value_or(std::filesystem::temp_directory_path());
  env.state_path = update_state_path(folders);
  env.install_dir = current_exe_dir();
  env.now_epoch = [] {
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
  };
  env.starter = make_system_installer_starter();
  env.pid = current_process_id();
  return env;
}

Status download_installer(const VersionInfo& info, const std::string& platform_url,
                          const std::string& amibroker_path, const DownloadSink& sink,
                          const UpdaterEnv& env) {
  const std::string url = trim(info.download_url);
  if (!is_allowed_installer_url(url, platform_url)) {
    return fail("Blocked unsafe installer download URL from server policy.");
  }
  // One spelling for the repeat guard and the attempt record, whatever case the server used.
  const std::string digest = ascii_lower(trim(info.installer_sha256));
  if (!is_sha256_hex(digest)) {
    return fail(
        "Installer SHA-256 checksum unavailable — please download manually from your browser.");
  }
  std::string target = trim(info.latest_version);
  if (target.empty()) target = std::string(kFallbackTargetVersion);

  // Read once, so the guard and the record below use the same instant; without a clock it is 0.
  const std::int64_t now = env.now_epoch ? env.now_epoch() : 0;
  if (was_recently_attempted(env.state_path, target, digest, now)) {
    return fail(fmt::format(
        "Auto-update to v{} was recently attempted. Please run the manual installer.", target));
  }

  const std::string stem = installer_file_stem(target);
  // Both paths are in the same folder, so the later rename only changes the name and need not move
  // data between drives.
  const std::filesystem::path part_path = env.temp_folder / installer_part_name(stem);
  const std::filesystem::path final_path = env.temp_folder / installer_final_name(stem);

  PartWriter writer(part_path, sink);
  std::optional<std::string> reply_error;  // set by the reply handler before any file work
  StreamHandlers handlers;
  handlers.on_reply = [&](int status, std::optional<std::uint64_t> length) {
    if (status < 200 || status > 299) {
      reply_error = fmt::format("Installer download returned HTTP {}", status);
      return false;
    }
    // The length from the reply wins over the one in the version info. With neither, only the
    // count in take() enforces the limit.
    const std::optional<std::uint64_t> total = length ? length : info.installer_size_bytes;
    if (total && *total > kInstallerSizeLimit) {
      reply_error = "Installer exceeds maximum allowed size (150 MB).";
      return false;
    }
    writer.set_total(total);
    // Must come before open(), which outside Windows refuses a file that exists. A rejected status
    // or size returns earlier and touches no file.
    remove_quietly(part_path);
    if (!writer.open()) {
      reply_error = "Failed to create temporary installer file";
      return false;
    }
    return true;
  };
  handlers.on_chunk = [&](std::string_view chunk) { return writer.take(chunk); };

  StreamGetOptions options;
  options.timeout_secs = env.timeout_secs;
  options.extra_ca_file = env.extra_ca_file;
  Result<StreamOutcome> outcome = stream_get(url, options, handlers);
  if (!outcome) return std::move(outcome).take_error();
  // Looked at before `stopped`: when the reply handler refuses, the writer has no error text of
  // its own.
  if (reply_error) return fail(*reply_error);
  if (outcome->stopped) return fail(writer.error());
  if (outcome->transport_error) {
    // Without a reply no file was opened, so there is nothing to discard.
    if (!outcome->replied) return fail("Failed to download installer");
    writer.discard();
    return fail(fmt::format("Download interrupted: {}", *outcome->transport_error));
  }
  // The file has to be flushed and closed before it can be renamed and started.
  if (!writer.finish()) return fail(writer.error());
  send(sink, DownloadEvent::Kind::Verifying);

  // Comes before the digest so that a web page sent in place of the program gets the more telling
  // message.
  if (!writer.is_executable()) {
    remove_quietly(part_path);
    return fail("Downloaded file is not a valid Windows executable.");
  }
  // The hash was built up in take(), so the file is not read again. Case is ignored in the
  // comparison.
  if (!iequals_ascii(writer.digest_hex(), digest)) {
    remove_quietly(part_path);
    return fail("Installer SHA-256 verification failed. Aborting update for safety.");
  }

  remove_quietly(final_path);
  std::error_code ec;
  std::filesystem::rename(part_path, final_path, ec);
  if (ec) {
    remove_quietly(part_path);
    return fail(fmt::format("Failed to stage downloaded installer: {}", ec.message()));
  }
  (void)mark_runnable(final_path);
  send(sink, DownloadEvent::Kind::Launching);

  const std::filesystem::path install_dir = env.install_dir.value_or(".");
  // Written before the start, so a launch that fails also counts as an attempt for the repeat
  // guard.
  record_update_attempt(env.state_path, target, digest, now);
  if (!env.starter) return fail("Failed to launch silent update installer");
  Status launched = launch_silent_installer(final_path, install_dir, amibroker_path, *env.starter,
                                            env.pid);
  if (!launched) return launched;
  send(sink, DownloadEvent::Kind::Launched);
  return ok_status();
}

boost::asio::awaitable<void> update_download_task(Runtime& runtime, VersionInfo info,
                                                  std::string platform_url,
                                                  std::string amibroker_path, DownloadSink sink,
                                                  UpdaterEnv env) {
  // Worked out up front; an address the policy refuses becomes an empty string in the Failed
  // event.
  std::string manual_url =
      is_allowed_installer_url(info.download_url, platform_url) ? info.download_url : std::string();
  // The references point at the coroutine's own by-value parameters, which stay alive in its frame
  // while it waits for the job.
  auto job = [&info, &platform_url, &amibroker_path, &sink, &env] {
    return download_installer(info, platform_url, amibroker_path, sink, env);
  };
  auto op = runtime.run_blocking(std::move(job));
  Status done = co_await std::move(op);
  // Success needs no event here, as download_installer has already sent Launched.
  if (!done) {
    DownloadEvent event;
    event.kind = DownloadEvent::Kind::Failed;
    event.message = std::move(done).error();
    event.download_url = std::move(manual_url);
    sink(std::move(event));
  }
}

}  // namespace tarvine
