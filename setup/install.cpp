/*
 * Carries out the installation: it writes the payload to the chosen folder, copies the plugin into
 * AmiBroker, makes shortcuts and registers the uninstall entry. run_install drives the other steps
 * and adds progress lines to the caller's log. Failing to write the payload or format files into
 * the installation folder ends it with an error, while the later steps only log or ignore their
 * failures. Surroundings such as known folders, the system folder and sleeping come in through
 * SetupHost.
 */
#include "setup/install.h"

#include <fmt/format.h>

#include <system_error>

#include "core/base/text.h"
#include "core/bridge/amibroker_arch.h"
#include "core/bridge/amibroker_formats.h"
#include "core/bridge/amibroker_install.h"
#include "core/bridge/import_files.h"
#include "core/platform/file_copy.h"
#include "core/platform/process_runner.h"
#include "setup/detached_start.h"
#include "setup/payload.h"

#ifndef TARVINE_SETUP_ABOUT_URL
// A build can define its own address; this one applies otherwise.
#define TARVINE_SETUP_ABOUT_URL "https://tarvinefeeder.example"
#endif

namespace tarvine {
namespace {

namespace fs = std::filesystem;

std::string text(const fs::path& p) { return utf8_from_path(p); }
fs::path child(const fs::path& folder, std::string_view name) { return folder / path_from_utf8(name); }

// For steps the installation can do without, so neither a failed start nor a bad exit code is
// passed on. taskkill, for one, reports an error when no feeder is running.
void run_tool_ignoring_result(const SetupHost& host, const char* tool, const std::vector<std::string>& args) {
  (void)run_process(system_tool(host, tool), args);
}

}  // namespace

std::string_view about_url() { return TARVINE_SETUP_ABOUT_URL; }

// Building the full path keeps a program of the same name elsewhere on the search path from being
// run instead. The result is empty when the system folder is unknown.
fs::path system_tool(const SetupHost& host, const char* name) {
  if (!host.system_folder) return {};
  return *host.system_folder / name;
}

// The local application data folder belongs to the user, so writing there normally needs no
// administrator rights.
fs::path default_install_dir(const KnownFolders& folders) {
  if (!folders.local_app_data || folders.local_app_data->empty()) return path_from_utf8(kFallbackInstallDir);
  return *folders.local_app_data / "Programs" / "TarvineFeeder";
}

// /IM selects by file name, so feeders started from other folders are stopped too; /F ends them
// without giving them a chance to save.
void kill_running_feeder(const SetupHost& host) {
  run_tool_ignoring_result(host, "taskkill.exe", {"/F", "/IM", std::string(kFeederExe)});
}

// None when the desktop folder is unknown, which makes run_install pass over this shortcut without
// a log line.
std::optional<fs::path> desktop_shortcut_path(const KnownFolders& folders) {
  if (!folders.desktop || folders.desktop->empty()) return std::nullopt;
  return child(*folders.desktop, kShortcutFile);
}

std::optional<fs::path> start_menu_shortcut_path(const KnownFolders& folders) {
  if (!folders.roaming_app_data || folders.roaming_app_data->empty()) return std::nullopt;
  return child(*folders.roaming_app_data / "Microsoft" / "Windows" / "Start Menu" / "Programs", kShortcutFile);
}

// Waits only between attempts, so ten failures cost nine pauses, about 2.7 s, plus the writes
// themselves. The error names the last failure only.
Status write_file_with_retries(const fs::path& path, std::string_view bytes, const SetupHost& host) {
  constexpr int kAttempts = 10;
  std::string last_error;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    Status written = write_file_whole(path, bytes);
    if (written) return {};
    last_error = written.error();
    // A feeder that was just stopped may hold its file a moment longer.
    if (attempt < kAttempts) host.sleep(std::chrono::milliseconds(300));
  }
  return fail(fmt::format("Failed to write {} after retries: {}", text(path), last_error));
}

// Writes a small JScript file to the temp folder and has cscript.exe run it, since the script does
// the work through WScript.Shell. Success is judged by the exit code alone.
Status create_shortcut(const SetupHost& host, const fs::path& shortcut, const fs::path& target,
                       const fs::path& working_folder, const fs::path& icon) {
  std::error_code ec;
  // An error here is not reported by itself; without the folder the script cannot save the
  // shortcut, and that shows in its exit code.
  if (shortcut.has_parent_path()) fs::create_directories(shortcut.parent_path(), ec);
  const std::string script =
      shortcut_script(text(shortcut), text(target), text(working_folder), text(icon));
  if (!host.folders.temp || host.folders.temp->empty()) return fail("The temp folder is unavailable.");
  const fs::path script_path = child(*host.folders.temp, kShortcutScript);
  if (Status written = write_file_whole(script_path, script); !written) return written;

  const fs::path cscript = system_tool(host, "cscript.exe");
  // //B suppresses script errors and prompts, so a silent install cannot stop at a message box.
  // //E:JScript names the engine whatever the machine links to ".js".
  auto ran = run_process(cscript, {"//NoLogo", "//B", "//E:JScript", text(script_path)});
  if (!ran) return std::move(ran).take_error();
  if (ran->exit_code != 0) {
    // A script host without "//E:" (Wine's) refuses the whole command line
    // before running anything; the ".js" name selects JScript there.
    auto again = run_process(cscript, {"//NoLogo", "//B", text(script_path)});
    // The second run replaces the first only if it started; otherwise the first exit code still
    // decides below.
    if (again) ran = std::move(again);
  }
  // cscript has ended by now, so the script is no longer needed.
  fs::remove(script_path, ec);
  if (ran->exit_code != 0) return fail(fmt::format("Failed to create shortcut {}", text(shortcut)));
  return {};
}

void reg_add_dword(const SetupHost& host, std::string_view name, unsigned value) {
  run_tool_ignoring_result(host, "reg.exe", reg_add_dword_arguments(name, value));
}

// Runs reg.exe once for each value, and a value that fails does not keep the others from being
// written.
void register_uninstall_entry(const SetupHost& host, const fs::path& install_folder, const fs::path& icon,
                              const fs::path& uninstaller) {
  for (const auto& args : uninstall_entry_commands(text(install_folder), text(icon), text(uninstaller), about_url())) {
    run_tool_ignoring_result(host, "reg.exe", args);
  }
}

Status launch_feeder(const fs::path& exe) {
  DetachedStart start;
  start.program = exe;
  // A bare file name has no parent folder, and an empty working folder would be no use to the
  // start, so "." takes its place.
  start.working_folder = exe.has_parent_path() ? exe.parent_path() : fs::path(".");
  return start_detached(start);
}

// The order matters: the folder text and payload are checked before the feeder is stopped, the
// feeder is stopped before its file is replaced, and the files exist before shortcuts and the
// uninstall entry point to them. An error return does not undo files already written.
Result<fs::path> run_install(const InstallOptions& options, SetupLog& log, const SetupHost& host) {
  const std::string folder_text = trim(options.install_dir);
  if (folder_text.empty()) return fail("Installation folder cannot be empty.");
  const fs::path folder = path_from_utf8(folder_text);
  // Checked in full before anything is stopped or written: a damaged setup
  // file installs nothing.
  auto payload = load_payload(host.program_path);
  if (!payload) return std::move(payload).take_error();

  log.push_back("Stopping any running TarvineFeeder instance...");
  kill_running_feeder(host);
  // Gives the stopped feeder time to end and let go of its file; the retries below cover a slower
  // exit.
  host.sleep(std::chrono::milliseconds(250));

  log.push_back(fmt::format("Creating installation directory: {}", folder_text));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());

  const fs::path feeder = child(folder, kFeederExe);
  log.push_back(extracting_feeder_line(payload->feeder.size()));
  if (Status s = write_file_with_retries(feeder, payload->feeder, host); !s) return std::move(s).take_error();

  log.push_back("Extracting 64-bit & 32-bit Native AmiBroker ADK Data Plugin DLLs...");
  const fs::path plugin_x64 = child(folder, kPluginX64);
  const fs::path plugin_x86 = child(folder, kPluginX86);
  // Three files from two payload parts: the 64-bit plugin is stored under its own name and again
  // under the plain one.
  for (const auto& [path, bytes] : {std::pair{plugin_x64, &payload->plugin_x64},
                                    std::pair{plugin_x86, &payload->plugin_x86},
                                    std::pair{child(folder, kPluginPlain), &payload->plugin_x64}}) {
    if (Status s = write_file_with_retries(path, *bytes, host); !s) return std::move(s).take_error();
  }

  const fs::path icon = child(folder, kIconFile);
  for (const auto& [path, bytes] : {std::pair{child(folder, kRtFormatName), std::string_view(kRtFormatText)},
                                    std::pair{child(folder, kBackfillFormatName), std::string_view(kBackfillFormatText)},
                                    std::pair{icon, std::string_view(payload->icon)}}) {
    if (Status s = write_file_whole(path, bytes); !s) return std::move(s).take_error();
  }

  const fs::path uninstaller = child(folder, kUninstallExe);
  // The uninstaller is a copy of this setup program; choose_setup_mode recognizes it by its name.
  // A failed copy does not stop the installation.
  if (host.program_path) (void)copy_file_replacing(*host.program_path, uninstaller);

  const std::string amibroker_text = trim(options.amibroker_dir);
  // A blank AmiBroker folder skips this part without a log line, whereas a folder that does not
  // exist is mentioned in the log.
  if (options.install_plugin && !amibroker_text.empty()) {
    const fs::path amibroker = path_from_utf8(amibroker_text);
    if (!fs::exists(amibroker, ec)) {
      log.push_back(fmt::format(
          "AmiBroker directory '{}' not found (skipped plugin copy; you can install from the app later).",
          amibroker_text));
    } else {
      // Errors from making these folders and writing the formats are passed over; the plugin copy
      // decides which message is logged.
      fs::create_directories(amibroker / "Formats", ec);
      fs::create_directories(amibroker / "Plugins", ec);
      (void)write_file_whole(amibroker / "Formats" / std::string(kRtFormatName), kRtFormatText);
      (void)write_file_whole(amibroker / "Formats" / std::string(kBackfillFormatName), kBackfillFormatText);
      const AmiBrokerArch arch = detect_amibroker_arch(amibroker);
      // Any answer other than X86 selects the 64-bit plugin. Both go in under the plain name, so
      // AmiBroker's folder holds one plugin file from here.
      const bool x86 = arch == AmiBrokerArch::X86;
      const Status copied =
          copy_file_replacing(x86 ? plugin_x86 : plugin_x64, amibroker / "Plugins" / std::string(kPluginPlain));
      if (copied) {
        log.push_back(fmt::format("Installed {} TarvineDataPlugin.dll & .format files into AmiBroker ({})",
                                  x86 ? "32-bit (x86)" : "64-bit (x64)", amibroker_text));
      } else {
        std::optional<fs::path> program_folder;
        if (host.program_path && host.program_path->has_parent_path()) program_folder = host.program_path->parent_path();
        // If the direct copy fails, the bridge's own install routine gets a try, with the setup
        // program's folder as a further argument. Should that fail too, the log shows the error of
        // the first copy.
        auto fallback = install_formats_and_plugin(amibroker_text, program_folder);
        if (fallback) {
          log.push_back(fallback->message);
        } else {
          log.push_back(fmt::format("AmiBroker plugin copy deferred (file may be in use by Broker.exe: {}).",
                                    copied.error()));
        }
      }
    }
  }

  // Makes one shortcut if it is wanted and its folder is known. A failure becomes a warning in the
  // log, as the installed feeder works without it.
  const auto shortcut_step = [&](bool wanted, const std::optional<fs::path>& path, std::string_view label) {
    if (!wanted || !path) return;
    if (Status made = create_shortcut(host, *path, feeder, folder, icon); made) {
      log.push_back(fmt::format("Created {} shortcut: {}", label, text(*path)));
    } else {
      log.push_back(fmt::format("{} shortcut warning: {}", label, made.error()));
    }
  };
  shortcut_step(options.desktop_shortcut, desktop_shortcut_path(host.folders), "Desktop");
  shortcut_step(options.start_menu_shortcut, start_menu_shortcut_path(host.folders), "Start Menu");

  if (options.register_uninstall) {
    register_uninstall_entry(host, folder, icon, uninstaller);
    log.push_back("Registered in Windows Installed Apps (Add/Remove Programs).");
  }

  log.push_back("Installation completed successfully!");
  // The caller gets the feeder's path and can hand it to launch_feeder; nothing is started here.
  return feeder;
}

}  // namespace tarvine
