#pragma once
// A fresh folder under the system temp folder, removed with everything in it.
// Header-only so that the plugin's tests, which link nothing of the feeder,
// can use it too.

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace tarvine::testing {

class TempFolder {
 public:
  explicit TempFolder(const std::string& hint = "test") {
    std::random_device random;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::filesystem::path candidate =
          base / ("tarvine-" + hint + "-" + std::to_string(random()) + std::to_string(random()));
      // create_directory says false, not an error, when the name is taken.
      if (std::filesystem::create_directory(candidate, ec) && !ec) path_ = std::move(candidate);
    }
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Windows refuses to delete a file a program that is still ending holds
  // open: a few tries, then the folder is left to the system's temp clean-up.
  ~TempFolder() {
    if (path_.empty()) return;
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
      if (!ec) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // Empty when no folder could be made.
  const std::filesystem::path& path() const { return path_; }
  // Hands the folder over to a caller that removes it itself.
  std::filesystem::path release() { return std::exchange(path_, {}); }

 private:
  std::filesystem::path path_;
};

}  // namespace tarvine::testing
