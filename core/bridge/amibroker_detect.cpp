/*
 * Gathers every folder that may hold AmiBroker, then narrows the list to real installations.
 * collect_candidates asks the registry first and appends the host's fixed folders last;
 * detect_amibroker_installs walks that list in order, drops repeats and keeps the folders whose
 * architecture can be told. The order is therefore a ranking: the earliest source gives a folder
 * its label, and first_detected_install returns the front of the list. Nothing is cached, so each
 * detection queries the registry again.
 */
#include "core/bridge/amibroker_detect.h"

#include <fmt/format.h>

#include <system_error>
#include <unordered_set>

#include "core/base/text.h"
#include "core/bridge/amibroker_registry.h"

namespace tarvine {
namespace {

// Strips quotes from each end on its own, so a lone opening quote goes too. The result is a view
// into the caller's text and must not outlive it.
std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// Sources 4 to 6: a folder written as a value, taken only when it exists.
std::optional<std::string> existing_folder_value(std::optional<std::string> value) {
  if (!value) return std::nullopt;
  std::string folder(strip_quotes(trim_view(*value)));
  std::error_code ec;
  // The error_code overload turns an unreadable or malformed path into "not a folder" instead of
  // an exception that would end the whole detection.
  if (folder.empty() || !std::filesystem::is_directory(path_from_utf8(folder), ec)) return std::nullopt;
  return folder;
}

struct Candidate {
  std::string folder;
  std::string label;
};

std::vector<Candidate> collect_candidates(const AmiBrokerHost& host) {
  std::vector<Candidate> out;
  const auto add = [&out](std::optional<std::string> folder, std::string_view label) {
    if (folder) out.push_back({std::move(*folder), std::string(label)});
  };

  // The COM source takes two lookups: the default value under Broker.Application is a class id,
  // and that id names the LocalServer32 key holding the server's command line.
  if (auto clsid = reg_query_value(host, "HKCR\\Broker.Application\\CLSID", std::nullopt)) {
    const auto key = fmt::format("HKCR\\CLSID\\{}\\LocalServer32", trim_view(*clsid));
    if (auto server = reg_query_value(host, key, std::nullopt)) {
      add(exe_folder_from_command(*server), "Registry (COM Broker.Application)");
    }
  }
  const auto app_path = [&](const std::string& key) -> std::optional<std::string> {
    auto value = reg_query_value(host, key, std::nullopt);
    if (!value) return std::nullopt;
    return exe_folder_from_command(*value);
  };
  add(app_path("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Broker.exe"),
      "Registry (App Paths x64)");
  add(app_path("HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Broker.exe"),
      "Registry (App Paths x86)");
  const std::optional<std::string> install_dir = "InstallDir";
  add(existing_folder_value(reg_query_value(host, "HKCU\\Software\\TJP\\Broker", install_dir)),
      "Registry (HKCU TJP)");
  add(existing_folder_value(reg_query_value(host, "HKLM\\SOFTWARE\\TJP\\Broker", install_dir)),
      "Registry (HKLM TJP)");
  add(existing_folder_value(reg_query_value(host, "HKLM\\SOFTWARE\\WOW6432Node\\TJP\\Broker", install_dir)),
      "Registry (WOW6432 TJP)");
  // These are added without an existence check; the architecture test in detect_amibroker_installs
  // is what drops the absent ones.
  for (const auto& fixed : host.fixed_folders) add(fixed.folder, fixed.label);
  return out;
}

}  // namespace

std::optional<std::string> exe_folder_from_command(std::string_view command) {
  std::string_view text = strip_quotes(trim_view(command));
  const std::string lower = ascii_lower(text);
  // Cutting after the first ".exe" drops arguments and a closing quote left in mid-text:
  // "C:\AmiBroker\Broker.exe" /x loses its opening quote above and ends here as
  // C:\AmiBroker\Broker.exe. Lowering ASCII letters keeps the length, so the offset also fits the
  // original text.
  const auto at = lower.find(".exe");
  if (at != std::string::npos) text = text.substr(0, at + 4);
  const auto path = path_from_utf8(text);
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    if (!path.has_parent_path()) return std::nullopt;
    return utf8_from_path(path.parent_path());
  }
  // A value that names a folder rather than a file is itself the answer.
  if (std::filesystem::is_directory(path, ec)) return std::string(text);
  return std::nullopt;
}

// "C:\AmiBroker\" and "c:\amibroker" both give "c:\amibroker". The key is for comparing only;
// results keep the folder as its source spelled it.
std::string install_folder_key(std::string_view folder) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
  return ascii_lower(folder);
}

std::vector<AmiBrokerInstall> detect_amibroker_installs(const AmiBrokerHost& host) {
  std::vector<AmiBrokerInstall> installs;
  std::unordered_set<std::string> seen;
  for (auto& candidate : collect_candidates(host)) {
    // The key is recorded before the architecture is checked, so a folder that fails the check is
    // not probed again when a later source names it.
    if (!seen.insert(install_folder_key(candidate.folder)).second) continue;
    const AmiBrokerArch arch = detect_amibroker_arch(path_from_utf8(candidate.folder));
    if (arch == AmiBrokerArch::Unknown) continue;
    installs.push_back({std::move(candidate.folder), std::move(candidate.label), arch});
  }
  return installs;
}

std::vector<AmiBrokerInstall> detect_amibroker_installs() {
  return detect_amibroker_installs(default_amibroker_host());
}

std::optional<AmiBrokerInstall> first_detected_install(const AmiBrokerHost& host) {
  auto installs = detect_amibroker_installs(host);
  if (installs.empty()) return std::nullopt;
  return std::move(installs.front());
}

std::optional<AmiBrokerInstall> first_detected_install() {
  return first_detected_install(default_amibroker_host());
}

}  // namespace tarvine
