/*
 * Prepares an AmiBroker folder in two stages: the format files first, then the plugin DLL. The
 * plugin stage walks plugin_candidates in order and stops at the first file of the right machine
 * type that copies. A format file that cannot be written fails the call, while finding no suitable
 * plugin is still a success with plugin_installed false. Only a plugin that was found but could
 * not be copied turns the second stage into a failure.
 */
#include "core/bridge/amibroker_install.h"

#include <fmt/format.h>

#include <system_error>

#include "core/base/text.h"
#include "core/bridge/amibroker_formats.h"
#include "core/bridge/amibroker_host.h"
#include "core/bridge/import_files.h"
#include "core/platform/file_copy.h"
#include "core/platform/process_folders.h"

namespace tarvine {
namespace {

constexpr std::string_view kPluginFile = "TarvineDataPlugin.dll";
constexpr std::string_view kDevPluginFile = "tarvine_amibroker_plugin.dll";

// With an empty target the middle folder is left out: base/target/release/ and the DLL, instead of
// base/target/<target>/release/.
std::filesystem::path dev_output(const std::filesystem::path& base, std::string_view target,
                                 std::string_view kind) {
  auto path = base / "target";
  if (!target.empty()) path /= std::string(target);
  return path / std::string(kind) / std::string(kDevPluginFile);
}

std::string text(const std::filesystem::path& p) { return utf8_from_path(p); }

}  // namespace

// Order is preference: names that state the bitness come first, then plain names, then build
// outputs. The plain names and the untargeted build folders say nothing about bitness, so a caller
// must check each file's PE machine before using it. None of the paths is tested for existence
// here.
std::vector<std::filesystem::path> plugin_candidates(
    AmiBrokerArch arch, const std::optional<std::filesystem::path>& program_folder) {
  if (!program_folder || arch == AmiBrokerArch::Unknown) return {};
  const auto& p = *program_folder;
  const std::string_view target = arch_target_name(arch);
  if (arch == AmiBrokerArch::X64) {
    return {p / "TarvineDataPlugin_x64.dll",
            p / "x64" / std::string(kPluginFile),
            p / std::string(kPluginFile),
            p / std::string(kDevPluginFile),
            dev_output(p, target, "release"),
            dev_output(p, "", "release"),
            dev_output(p, target, "debug"),
            dev_output(p, "", "debug")};
  }
  return {p / "TarvineDataPlugin_x86.dll",
          p / "x86" / std::string(kPluginFile),
          p / std::string(kPluginFile),
          p / std::string(kDevPluginFile),
          dev_output(p, target, "release"),
          dev_output(p, target, "debug"),
          dev_output(p, "", "release")};
}

Result<InstallOutcome> install_formats_and_plugin(
    std::string_view amibroker_folder, const std::optional<std::filesystem::path>& program_folder) {
  const std::string folder_text = trim(amibroker_folder);
  const auto folder = path_from_utf8(folder_text);
  std::error_code ec;
  // The trimmed text is tested for emptiness as well, because an empty path joined with "Formats"
  // would be relative to the working folder.
  if (folder_text.empty() || !std::filesystem::exists(folder, ec)) {
    return fail(fmt::format("AmiBroker folder '{}' does not exist. Please check your AmiBroker path.",
                            amibroker_folder));
  }

  const auto formats = folder / "Formats";
  // An existing folder is no error here, so running the installation again simply rewrites the
  // format files.
  std::filesystem::create_directories(formats, ec);
  if (ec) return fail(ec.message());
  for (const auto& [name, body] : {std::pair{kRtFormatName, kRtFormatText},
                                   std::pair{kBackfillFormatName, kBackfillFormatText}}) {
    // Stops at the first file that fails; a format file written before it stays in place.
    if (auto written = write_file_whole(formats / std::string(name), body); !written) {
      return std::move(written).take_error();
    }
  }

  const AmiBrokerArch arch = detect_amibroker_arch(folder);
  const auto plugins = folder / "Plugins";
  bool plugins_ready = std::filesystem::is_directory(plugins, ec);
  // create_directories returns false for a folder that already exists, which is why existence is
  // tested first and creation only tried when that fails.
  if (!plugins_ready) plugins_ready = std::filesystem::create_directories(plugins, ec) && !ec;
  // The copy gets this one name whichever candidate it came from, so a new install replaces the
  // previous plugin instead of adding a second one beside it.
  const auto destination = plugins / std::string(kPluginFile);

  std::optional<std::string> last_failure;
  if (plugins_ready) {
    const auto machine = arch_pe_machine(arch);
    // For an Unknown architecture the candidate list is empty, so the loop does not run and the
    // outcome is chosen below.
    for (const auto& source : plugin_candidates(arch, program_folder)) {
      if (!std::filesystem::is_regular_file(source, ec)) continue;
      // A DLL of the other bitness would make AmiBroker refuse the plugin.
      if (!machine || read_pe_machine(source) != machine) continue;
      const Status copied = copy_file_replacing(source, destination);
      if (copied) {
        return InstallOutcome{fmt::format("Installed .format files + {} TarvineDataPlugin.dll into {}",
                                          arch_label(arch), folder_text),
                              true};
      }
      // A failed copy does not end the search, since a later candidate may still succeed. Only the
      // latest failure is kept for the message.
      last_failure = fmt::format("Failed copying {} -> {}: {}", text(source), text(destination),
                                 copied.error());
    }
  }

  // Reached only when no copy succeeded. This test comes before the other outcomes so that a copy
  // error is not reported as a missing plugin.
  if (last_failure) {
    return fail(fmt::format(
        "Installed .format files into {}, but plugin DLL copy failed (try Run as Administrator): {}",
        text(formats), *last_failure));
  }
  // Not a failure: the format files are in place, and without a known bitness no DLL could be
  // matched.
  if (arch == AmiBrokerArch::Unknown) {
    return InstallOutcome{
        fmt::format("Installed {} + {} into {} (Broker.exe not found in folder to verify 32/64-bit DLL)",
                    kRtFormatName, kBackfillFormatName, text(formats)),
        false};
  }
  return InstallOutcome{
      fmt::format("Installed {} + {} into {} (no matching {} plugin DLL found; build target {})",
                  kRtFormatName, kBackfillFormatName, text(formats), arch_label(arch),
                  arch_target_name(arch)),
      false};
}

Result<InstallOutcome> install_formats_and_plugin(std::string_view amibroker_folder) {
  return install_formats_and_plugin(amibroker_folder, program_folder());
}

}  // namespace tarvine
