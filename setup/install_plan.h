#pragma once
// The fixed names and the exact texts the setup program writes or hands to
// the Windows tools: the installed files, the shortcut script, the
// uninstall entry's reg.exe commands and the deferred self-deletion. Pure.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvine {

struct InstallOptions {
  std::string install_dir;
  std::string amibroker_dir;
  bool install_plugin = true;
  bool desktop_shortcut = true;
  bool start_menu_shortcut = true;
  bool register_uninstall = true;
  bool launch_after_install = false;  // read by the callers of run_install only
};

using SetupLog = std::vector<std::string>;

inline constexpr std::string_view kFeederExe = "TarvineFeeder.exe";
inline constexpr std::string_view kPluginX64 = "TarvineDataPlugin_x64.dll";
inline constexpr std::string_view kPluginX86 = "TarvineDataPlugin_x86.dll";
inline constexpr std::string_view kPluginPlain = "TarvineDataPlugin.dll";
inline constexpr std::string_view kIconFile = "tarvine.ico";
inline constexpr std::string_view kUninstallExe = "Uninstall.exe";
inline constexpr std::string_view kShortcutFile = "Tarvine AmiBroker ZuriZure.lnk";
inline constexpr std::string_view kShortcutDescription = "Tarvine Free Multi-Broker Real-Time AmiBroker ZuriZure";
inline constexpr std::string_view kShortcutScript = "tarvine_mkshortcut.js";
inline constexpr std::string_view kUninstallKey =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarvineFeeder";
inline constexpr std::string_view kFallbackInstallDir = "C:\\TarvineFeeder";
inline constexpr std::string_view kProgramFilesInstallDir = "C:\\Program Files\\TarvineFeeder";
inline constexpr std::string_view kDefaultAmiBrokerDir = "C:\\Program Files\\AmiBroker";
inline constexpr std::string_view kDisplayName = "Tarvine AmiBroker ZuriZure";
inline constexpr std::string_view kPublisher = "Tarvine Technologies";
inline constexpr unsigned kEstimatedSizeKb = 16844;

// The files the uninstall deletes from the installation folder, in order.
inline constexpr std::array<std::string_view, 7> kInstalledFiles = {
    kFeederExe, kPluginPlain, kPluginX64, kPluginX86, "tarvine_rt.format", "tarvine_backfill.format",
    kIconFile};

// Text for a JScript string literal: backslashes doubled; quotes and control
// characters escaped so that no path can end the literal; every non-ASCII
// letter as a \uXXXX escape (the script host would read UTF-8 in the ANSI
// code page). Invalid UTF-8 becomes U+FFFD.
std::string escape_js_path(std::string_view path);

// The seven-line script that makes a shortcut through WScript.Shell.
std::string shortcut_script(std::string_view shortcut, std::string_view target,
                            std::string_view working_folder, std::string_view icon);

// reg.exe's arguments for each value of the uninstall entry, in order.
std::vector<std::vector<std::string>> uninstall_entry_commands(std::string_view install_folder,
                                                               std::string_view icon,
                                                               std::string_view uninstaller,
                                                               std::string_view about_url);
std::vector<std::string> reg_add_dword_arguments(std::string_view name, unsigned value);
std::vector<std::string> uninstall_entry_delete_arguments();

// The text cmd.exe runs after "/C" to delete the uninstaller and its folder
// once the program has ended; none when a path holds a character that cmd
// would act on even inside quotes ('"', '%', or a control character).
std::optional<std::string> self_delete_command(std::string_view program, std::string_view folder);

// "Extracting TarvineFeeder.exe (12.3 MB)..."
std::string extracting_feeder_line(std::size_t bytes);

}  // namespace tarvine
