#pragma once
// The tray icon's fixed values and its small decisions (which mouse message
// opens the menu, which menu item sends which command, which window is the
// feeder's), kept free of Windows calls so they are tested everywhere.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/text.h"
#include "feeder/window_messages.h"

namespace tarvine {

inline constexpr std::string_view kTrayThreadName = "tarvine-tray";
inline constexpr std::string_view kTrayWindowClass = "TarvineDataFeedTrayClass";
inline constexpr std::string_view kTrayWindowTitle = "TarvineTrayHidden";
inline constexpr std::string_view kTrayTooltip = "Tarvine \xE2\x80\x94 AmiBroker ZuriZure";
inline constexpr std::uint32_t kTrayIconId = 1;
inline constexpr std::uint32_t kTrayCallbackMessage = 0x8000 + 1;  // WM_APP + 1
// NOTIFYICONDATAW's tooltip field, counted with its terminating zero.
inline constexpr std::size_t kTrayTooltipUnits = 128;
// GetWindowTextW's buffer while looking for the feeder window.
inline constexpr std::size_t kTitleBufferUnits = 128;
// The word every feeder window title holds.
inline constexpr std::string_view kMainWindowWord = "Tarvine";

inline constexpr std::uint32_t kTrayMenuShow = 1001;
inline constexpr std::uint32_t kTrayMenuExit = 1002;

struct TrayMenuItem {
  std::uint32_t id = 0;          // 0 for the separator
  std::string_view label;        // UTF-8; empty for the separator
  bool is_default = false;       // drawn bold, chosen by a double click
  bool operator==(const TrayMenuItem&) const = default;
};

// The popup menu, top to bottom.
inline constexpr std::array<TrayMenuItem, 3> kTrayMenu{{
    {kTrayMenuShow, "Show Tarvine ZuriZure", true},
    {0, "", false},
    {kTrayMenuExit, "Exit", false},
}};

// What a notify-icon callback asks for, by the mouse message it carries.
enum class TrayMouseAction : std::uint8_t { None, Menu, Show };

// `mouse_message` is the low 32 bits of the callback's lParam.
TrayMouseAction tray_mouse_action(std::uint32_t mouse_message);

// The command of the chosen menu item; none when nothing was chosen.
std::optional<TrayCommand> tray_menu_command(std::uint32_t chosen_id);

// UTF-8 text as UTF-16 that fits `units` units together with a terminating
// zero (which is not part of the result). A cut never splits a surrogate
// pair; invalid UTF-8 becomes U+FFFD.
std::u16string utf16_fitting(std::string_view utf8, std::size_t units);

// One top-level window as the search for the feeder window sees it.
struct WindowCandidate {
  bool is_tray_window = false;
  bool same_process = true;
  bool has_owner = false;
  std::u16string title;  // the full title; only what the title buffer holds counts
};

// Whether the window is the feeder's: not the tray window, of this process,
// not owned (dialogs are), and its title (as far as the 128-unit buffer
// holds it) contains "Tarvine" in exact case.
bool is_main_window(const WindowCandidate& window);

// The first candidate that is the feeder's window, in enumeration order.
std::optional<std::size_t> pick_main_window(std::span<const WindowCandidate> windows);

}  // namespace tarvine
