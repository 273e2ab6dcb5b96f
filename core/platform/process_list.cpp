#include "core/platform/process_list.h"

#include <fstream>
#include <system_error>

#include "core/base/text.h"

namespace tarvine {

std::string_view executable_base_name(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool any_name_matches(const std::vector<std::string>& names,
                      std::initializer_list<std::string_view> wanted) {
  for (const auto& name : names) {
    for (const auto w : wanted) {
      if (iequals_ascii(name, w)) return true;
    }
  }
  return false;
}

namespace {

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string read_small_file(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text;
  char buffer[4096];
  // /proc files report size 0, so read until the end (or enough) rather than by size.
  while (in && text.size() < limit) {
    in.read(buffer, sizeof buffer);
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  return text;
}

void add_name(std::vector<std::string>& names, std::string_view path) {
  const auto base = executable_base_name(path);
  if (!base.empty()) names.emplace_back(base);
}

}  // namespace

Result<std::vector<std::string>> process_names_from_proc(const std::filesystem::path& proc_root) {
  std::error_code ec;
  std::filesystem::directory_iterator it(proc_root, ec);
  if (ec) return fail("cannot read the process list: " + ec.message());
  std::vector<std::string> names;
  for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) break;
    const auto pid = it->path().filename().string();
    if (!all_digits(pid)) continue;
    const auto dir = it->path();
    // Processes come and go while we walk; a vanished one simply adds nothing.
    std::string comm = read_small_file(dir / "comm", 64);
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
    if (!comm.empty()) names.push_back(comm);
    // The kernel name is cut at 15 bytes and may be a loader's; under Wine
    // argv[0] carries the Windows path (Z:\...\Broker.exe).
    const std::string cmdline = read_small_file(dir / "cmdline", 4096);
    add_name(names, std::string_view(cmdline.c_str()));
    std::error_code link_ec;
    const auto exe = std::filesystem::read_symlink(dir / "exe", link_ec);
    if (!link_ec) add_name(names, exe.string());
  }
  return names;
}

}  // namespace tarvine
