#pragma once
// The small values that travel between the window and the threads and tasks
// around it: the tab selector, the tray's commands and handle, the Broker
// Setup results and the updater's notices and progress.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/updater/version_info.h"

namespace tarvine {

enum class MainTab : std::uint8_t {
  LiveWatchlist,
  BrokerSetup,
  ScripExplorer,
  AmiBrokerBackfill,
  ActivityLogs,
};
inline constexpr MainTab kAllMainTabs[] = {MainTab::LiveWatchlist, MainTab::BrokerSetup,
                                           MainTab::ScripExplorer, MainTab::AmiBrokerBackfill,
                                           MainTab::ActivityLogs};

// The tab bar's label; the Activity Logs label carries the number of lines.
std::string main_tab_label(MainTab tab, std::size_t log_line_count);

enum class TrayCommand : std::uint8_t { Show, Exit };

// The tray window's handle, written once by the tray thread (0 until then).
// Whoever owns the window side closes the tray window through it at exit.
// `icon_shown` says whether the notification area holds the icon now (the
// system may refuse it, or lose it when its taskbar restarts): only then
// can a window hidden on minimize be brought back from it.
struct TrayShared {
  std::atomic<std::uintptr_t> hwnd{0};
  std::atomic<bool> icon_shown{false};
};

enum class BrokerAction : std::uint8_t { ConnectionTest, TotpSession, OAuthLogin };

struct BrokerActionResult {
  BrokerAction kind = BrokerAction::ConnectionTest;
  bool ok = false;
  std::string message;
  bool operator==(const BrokerActionResult&) const = default;
};

struct UpdateNotice {
  enum class Kind : std::uint8_t { UpdateAvailable, UpdateRequired };
  Kind kind = Kind::UpdateAvailable;
  VersionInfo info;
};

struct UpdateProgress {
  enum class Kind : std::uint8_t { Preparing, Downloading, Verifying, Launching, Launched, Failed };
  Kind kind = Kind::Preparing;
  std::optional<std::uint64_t> total;  // Downloading
  std::uint64_t downloaded = 0;        // Downloading
  std::string message;                 // Failed
  std::string download_url;            // Failed; empty when the address is not allowed

  static UpdateProgress preparing() { return {}; }
  static UpdateProgress failed(std::string message, std::string url) {
    UpdateProgress p;
    p.kind = Kind::Failed;
    p.message = std::move(message);
    p.download_url = std::move(url);
    return p;
  }
  bool operator==(const UpdateProgress&) const = default;
};

}  // namespace tarvine
