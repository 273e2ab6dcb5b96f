/*
 * Checks the functions that build text for other programs to read: a script for the Windows script
 * host, arguments for the registry tool and a command line for cmd, besides one progress line.
 * Nothing is run here. The expected texts are spelled out in full, because a changed quote, escape
 * or order would change what those programs do. The path escaping tested first is also visible in
 * the shortcut script.
 */
#include <gtest/gtest.h>

#include "setup/install_plan.h"

namespace tarvine {
namespace {

TEST(EscapeJsPath, DoublesBackslashesAndKeepsLiteralsClosed) {
  // A quote is escaped so that a path cannot end the literal and continue as code. Line breaks and
  // U+2028 become escapes, since a script literal may not span lines. Characters above U+FFFF
  // become a surrogate pair: the bytes F0 9F 94 91 are U+1F511, written as D83D and DD11. Bytes
  // that are not valid UTF-8 give U+FFFD, and a sequence cut short gives a single one.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Program Files\\TarvineFeeder", "C:\\\\Program Files\\\\TarvineFeeder"},
      {"\\\\server\\share\\", "\\\\\\\\server\\\\share\\\\"},
      {"C:\\a\"); WScript.Quit(); (\"", "C:\\\\a\\\"); WScript.Quit(); (\\\""},
      {"line\nbreak\r", "line\\u000Abreak\\u000D"},
      {"sep\xE2\x80\xA8x", "sep\\u2028x"},
      // The script stays ASCII: the host reads it in the ANSI code page.
      {"C:\\Users\\J\xC3\xBCrgen \xE0\xA4\xA8\xE0\xA4\xAE", "C:\\\\Users\\\\J\\u00FCrgen \\u0928\\u092E"},
      {"caf\xC3\xA9 \xD0\x96", "caf\\u00E9 \\u0416"},
      {"key\xF0\x9F\x94\x91", "key\\uD83D\\uDD11"},
      {"bad\xFF", "bad\\uFFFD"},
      {"cut\xE0\xA4", "cut\\uFFFD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_js_path(in), out) << in;
}

TEST(ShortcutScript, SevenLinesInOrder) {
  // The script appends ",0" to the icon path, which picks the first icon in the file. The shortcut
  // is not written before the final Save.
  EXPECT_EQ(shortcut_script("C:\\D\\Tarvine AmiBroker ZuriZure.lnk", "C:\\T\\TarvineFeeder.exe", "C:\\T",
                            "C:\\T\\tarvine.ico"),
            "var ws = new ActiveXObject(\"WScript.Shell\");\n"
            "var sc = ws.CreateShortcut(\"C:\\\\D\\\\Tarvine AmiBroker ZuriZure.lnk\");\n"
            "sc.TargetPath = \"C:\\\\T\\\\TarvineFeeder.exe\";\n"
            "sc.WorkingDirectory = \"C:\\\\T\";\n"
            "sc.IconLocation = \"C:\\\\T\\\\tarvine.ico,0\";\n"
            "sc.Description = \"Tarvine Free Multi-Broker Real-Time AmiBroker ZuriZure\";\n"
            "sc.Save();\n");
}

TEST(UninstallEntry, TenRegistryValuesWithExactArguments) {
  const auto commands = uninstall_entry_commands("C:\\T", "C:\\T\\tarvine.ico", "C:\\T\\Uninstall.exe", "https://x.example");
  // A key under HKCU belongs to the current user, so writing it needs no administrator rights.
  const std::string key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarvineFeeder";
  // Each row is one run of the registry tool, and "/f" keeps it from asking before it overwrites.
  // UninstallString carries its own quotes because Windows runs it as a command line, where a
  // folder with spaces would otherwise split.
  const std::vector<std::vector<std::string>> expected = {
      {"add", key, "/v", "DisplayName", "/t", "REG_SZ", "/d", "Tarvine AmiBroker ZuriZure", "/f"},
      {"add", key, "/v", "DisplayVersion", "/t", "REG_SZ", "/d", "1.1.1", "/f"},
      {"add", key, "/v", "Publisher", "/t", "REG_SZ", "/d", "Tarvine Technologies", "/f"},
      {"add", key, "/v", "InstallLocation", "/t", "REG_SZ", "/d", "C:\\T", "/f"},
      {"add", key, "/v", "DisplayIcon", "/t", "REG_SZ", "/d", "C:\\T\\tarvine.ico", "/f"},
      {"add", key, "/v", "UninstallString", "/t", "REG_SZ", "/d", "\"C:\\T\\Uninstall.exe\" --uninstall", "/f"},
      {"add", key, "/v", "URLInfoAbout", "/t", "REG_SZ", "/d", "https://x.example", "/f"},
      {"add", key, "/v", "NoModify", "/t", "REG_DWORD", "/d", "1", "/f"},
      {"add", key, "/v", "NoRepair", "/t", "REG_DWORD", "/d", "1", "/f"},
      {"add", key, "/v", "EstimatedSize", "/t", "REG_DWORD", "/d", "16844", "/f"},
  };
  EXPECT_EQ(commands, expected);
  // Deleting the key removes its ten values in one run.
  EXPECT_EQ(uninstall_entry_delete_arguments(), (std::vector<std::string>{"delete", key, "/f"}));
}

TEST(SelfDeleteCommand, QuotedPathsAndRefusedCharacters) {
  // Windows does not delete a running program, so the ping delays the del by about a second.
  // Inside quotes the "&" of the path does not separate commands. Without "/S", rmdir removes the
  // folder only when it is empty.
  EXPECT_EQ(self_delete_command("C:\\Apps & Co\\T\\Uninstall.exe", "C:\\Apps & Co\\T"),
            "ping 127.0.0.1 -n 2 > nul & del /F /Q \"C:\\Apps & Co\\T\\Uninstall.exe\" & rmdir \"C:\\Apps & Co\\T\" 2>nul");
  // cmd expands %VAR% even inside quotes, and a quote would end the path.
  EXPECT_EQ(self_delete_command("C:\\%TEMP%\\Uninstall.exe", "C:\\%TEMP%"), std::nullopt);
  EXPECT_EQ(self_delete_command("C:\\a\"b\\Uninstall.exe", "C:\\a\"b"), std::nullopt);
  // A line break would end the command in the middle of the path.
  EXPECT_EQ(self_delete_command("C:\\a\nb\\Uninstall.exe", "C:\\a\nb"), std::nullopt);
}

TEST(ExtractingFeederLine, MegabytesWithOneDecimal) {
  EXPECT_EQ(extracting_feeder_line(0), "Extracting TarvineFeeder.exe (0.0 MB)...");
  // A megabyte counts as 1048576 bytes here, so the extra 524288 are half of one: 12.5.
  EXPECT_EQ(extracting_feeder_line(12 * 1048576 + 524288), "Extracting TarvineFeeder.exe (12.5 MB)...");
  EXPECT_EQ(extracting_feeder_line(23), "Extracting TarvineFeeder.exe (0.0 MB)...");
}

}  // namespace
}  // namespace tarvine
