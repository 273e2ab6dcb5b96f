/*
 * Builds the texts that the install and uninstall pass to Windows tools: the shortcut script, the
 * reg.exe arguments and the cmd.exe self-deletion command. The functions only return text or
 * argument lists; writing and running them is left to the callers. Each target has its own quoting
 * rules, so script paths go through escape_js_path and cmd paths through cmd_safe.
 */
#include "setup/install_plan.h"

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/base/version.h"

namespace tarvine {

// Replaces invalid input first, then walks the text one code point at a time: plain ASCII is
// copied, the rest is escaped.
std::string escape_js_path(std::string_view path) {
  const std::string text = utf8_lossy(path);
  std::string out;
  out.reserve(text.size() + 8);
  const auto unit = [&out](unsigned u) { out += fmt::format("\\u{:04X}", u); };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      if (c == '\\') {
        out += "\\\\";
      } else if (c == '"') {
        out += "\\\"";
      } else if (c < 0x20 || c == 0x7F) {
        unit(c);
      } else {
        out.push_back(static_cast<char>(c));
      }
      continue;
    }
    // The script host reads a file without a byte-order mark in the ANSI
    // code page, so every other letter goes as an escape and the script
    // stays ASCII. The text is valid UTF-8 here.
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // Keeps the loop below from reading past the end should a sequence be cut short.
    if (i + length > text.size()) {
      unit(0xFFFD);
      break;
    }
    char32_t cp = c & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      unit(0xD800 + static_cast<unsigned>(cp >> 10));
      unit(0xDC00 + static_cast<unsigned>(cp & 0x3FF));
    } else {
      unit(static_cast<unsigned>(cp));
    }
  }
  return out;
}

// The four paths are escaped, but the description goes in as it stands, so that constant must stay
// ASCII without quotes or backslashes. The ",0" picks the first icon in the file.
std::string shortcut_script(std::string_view shortcut, std::string_view target,
                            std::string_view working_folder, std::string_view icon) {
  return fmt::format(
      "var ws = new ActiveXObject(\"WScript.Shell\");\n"
      "var sc = ws.CreateShortcut(\"{}\");\n"
      "sc.TargetPath = \"{}\";\n"
      "sc.WorkingDirectory = \"{}\";\n"
      "sc.IconLocation = \"{},0\";\n"
      "sc.Description = \"{}\";\n"
      "sc.Save();\n",
      escape_js_path(shortcut), escape_js_path(target), escape_js_path(working_folder),
      escape_js_path(icon), kShortcutDescription);
}

namespace {

// /f overwrites an existing value without asking; otherwise a repeated installation would wait for
// an answer.
std::vector<std::string> reg_add(std::string_view name, std::string_view type, std::string_view data) {
  return {"add", std::string(kUninstallKey), "/v", std::string(name), "/t", std::string(type),
          "/d", std::string(data), "/f"};
}

}  // namespace

std::vector<std::string> reg_add_dword_arguments(std::string_view name, unsigned value) {
  return reg_add(name, "REG_DWORD", std::to_string(value));
}

// The uninstaller's path is quoted inside its value because Windows runs that text as a command
// line, where a blank in the path would split it.
std::vector<std::vector<std::string>> uninstall_entry_commands(std::string_view install_folder,
                                                               std::string_view icon,
                                                               std::string_view uninstaller,
                                                               std::string_view about_url) {
  return {
      reg_add("DisplayName", "REG_SZ", kDisplayName),
      reg_add("DisplayVersion", "REG_SZ", kVersion),
      reg_add("Publisher", "REG_SZ", kPublisher),
      reg_add("InstallLocation", "REG_SZ", install_folder),
      reg_add("DisplayIcon", "REG_SZ", icon),
      reg_add("UninstallString", "REG_SZ", fmt::format("\"{}\" --uninstall", uninstaller)),
      reg_add("URLInfoAbout", "REG_SZ", about_url),
      reg_add_dword_arguments("NoModify", 1),
      reg_add_dword_arguments("NoRepair", 1),
      reg_add_dword_arguments("EstimatedSize", kEstimatedSizeKb),
  };
}

// Names no value, so reg.exe removes the whole key; /f skips its question.
std::vector<std::string> uninstall_entry_delete_arguments() {
  return {"delete", std::string(kUninstallKey), "/f"};
}

namespace {

// Inside quotes cmd takes "&" and blanks literally, so they may pass, but "%" still expands
// variables and a quote would end the quoted part.
bool cmd_safe(std::string_view path) {
  if (path.empty()) return false;
  for (const char ch : path) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '%' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

// The two pings take about a second, in which the program can end and release its file. "&" runs
// the next command even if one fails, and rmdir without /S removes the folder only when it is
// empty, so files added by the user stay.
std::optional<std::string> self_delete_command(std::string_view program, std::string_view folder) {
  if (!cmd_safe(program) || !cmd_safe(folder)) return std::nullopt;
  return fmt::format("ping 127.0.0.1 -n 2 > nul & del /F /Q \"{}\" & rmdir \"{}\" 2>nul", program,
                     folder);
}

// Counts 1048576 bytes as one MB: 1572864 bytes are shown as 1.5 MB.
std::string extracting_feeder_line(std::size_t bytes) {
  return fmt::format("Extracting TarvineFeeder.exe ({:.1f} MB)...", static_cast<double>(bytes) / 1048576.0);
}

}  // namespace tarvine
