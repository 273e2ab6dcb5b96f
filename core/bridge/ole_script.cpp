#include "core/bridge/ole_script.h"

#include <fmt/format.h>

#include <cstdint>

#include "core/base/text.h"

namespace tarvine {

std::string vbs_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out;
}

namespace {

// Valid UTF-8 (as utf8_lossy leaves it): the code point at `i`, and `i`
// moved past it.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  const std::size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len && i + k < text.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  i += len;
  return cp;
}

}  // namespace

std::string vbs_literal_body(std::string_view utf8, const AnsiEncoder& to_ansi) {
  // The script host reads a script file in the system's ANSI code page, so
  // letters outside ASCII written as UTF-8 would arrive garbled (a user
  // folder like C:\Users\José). Those the code page lacks are spelt with
  // ChrW, which carries them whatever the code page.
  const std::string text = utf8_lossy(utf8);
  std::string out;
  out.reserve(text.size());
  bool in_chrw = false;
  const auto leave_chrw = [&] {
    if (in_chrw) out += " & \"";
    in_chrw = false;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      leave_chrw();
      out.push_back(c);
      if (c == '"') out.push_back('"');
      ++i;
      continue;
    }
    const std::size_t start = i;
    char32_t cp = next_code_point(text, i);
    if (to_ansi) {
      if (const auto narrow = to_ansi(std::string_view(text).substr(start, i - start))) {
        leave_chrw();
        out += *narrow;
        continue;
      }
    }
    out += in_chrw ? " & " : "\" & ";
    in_chrw = true;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += fmt::format("ChrW({}) & ChrW({})", 0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF));
    } else {
      out += fmt::format("ChrW({})", static_cast<std::uint32_t>(cp));
    }
  }
  leave_chrw();
  return out;
}

std::string ole_import_script(std::string_view csv_path, std::string_view format_name,
                              const AnsiEncoder& to_ansi) {
  return fmt::format(
      "On Error Resume Next\n"
      "Dim AB\n"
      // Is Nothing raises on a variable never Set, and under On Error Resume
      // Next that runs the Then branch: "no AmiBroker" would quit as a
      // failed Import. Both objects start out as Nothing.
      "Set AB = Nothing\n"
      "Set AB = GetObject(, \"Broker.Application\")\n"
      "If AB Is Nothing Then\n"
      "    Err.Clear\n"
      "    Dim wmi, procs\n"
      "    Set procs = Nothing\n"
      "    Set wmi = GetObject(\"winmgmts:\\\\.\\root\\cimv2\")\n"
      "    Set procs = wmi.ExecQuery(\"SELECT ProcessId FROM Win32_Process WHERE Name='Broker.exe' OR "
      "Name='Broker64.exe'\")\n"
      "    If Not (procs Is Nothing) Then\n"
      "        If procs.Count > 0 Then\n"
      "            Set AB = CreateObject(\"Broker.Application\")\n"
      "        End If\n"
      "    End If\n"
      "End If\n"
      "If Not (AB Is Nothing) Then\n"
      "    Err.Clear\n"
      "    AB.Import 0, \"{}\", \"{}\"\n"
      "    If Err.Number <> 0 Then\n"
      "        WScript.Quit 2\n"
      "    End If\n"
      "    AB.RefreshAll\n"
      "    If Err.Number <> 0 Then\n"
      "        WScript.Quit 3\n"
      "    End If\n"
      "Else\n"
      "    WScript.Quit 1\n"
      "End If\n",
      vbs_literal_body(csv_path, to_ansi), vbs_literal_body(format_name, to_ansi));
}

}  // namespace tarvine
