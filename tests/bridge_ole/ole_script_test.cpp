#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/bridge/ole_script.h"

namespace tarvine {
namespace {

TEST(VbsEscape, DoublesEveryQuote) {
  EXPECT_EQ(vbs_escape(""), "");
  EXPECT_EQ(vbs_escape(R"(C:\Temp\tarvine_amibroker\rt_ticks_batch.csv)"),
            R"(C:\Temp\tarvine_amibroker\rt_ticks_batch.csv)");
  EXPECT_EQ(vbs_escape(R"(a"b""c")"), R"(a""b""""c"")");
}

TEST(OleImportScript, IsTheImportScriptWithBothTextsEscaped) {
  const std::string expected = R"(On Error Resume Next
Dim AB
Set AB = Nothing
Set AB = GetObject(, "Broker.Application")
If AB Is Nothing Then
    Err.Clear
    Dim wmi, procs
    Set procs = Nothing
    Set wmi = GetObject("winmgmts:\\.\root\cimv2")
    Set procs = wmi.ExecQuery("SELECT ProcessId FROM Win32_Process WHERE Name='Broker.exe' OR Name='Broker64.exe'")
    If Not (procs Is Nothing) Then
        If procs.Count > 0 Then
            Set AB = CreateObject("Broker.Application")
        End If
    End If
End If
If Not (AB Is Nothing) Then
    Err.Clear
    AB.Import 0, "C:\Users\A ""Q"" B\Temp\tarvine_amibroker\rt_ticks_batch.csv", "tarvine_rt.format"
    If Err.Number <> 0 Then
        WScript.Quit 2
    End If
    AB.RefreshAll
    If Err.Number <> 0 Then
        WScript.Quit 3
    End If
Else
    WScript.Quit 1
End If
)";
  EXPECT_EQ(ole_import_script(R"(C:\Users\A "Q" B\Temp\tarvine_amibroker\rt_ticks_batch.csv)",
                              "tarvine_rt.format"),
            expected);
}

// Every object variable is Set before "Is Nothing" reads it: on a variable
// left Empty the test raises, and under On Error Resume Next the Then branch
// runs, so "no AmiBroker" would end as a failed Import.
TEST(OleImportScript, SetsEveryObjectBeforeItIsTested) {
  const std::string script = ole_import_script("x.csv", "tarvine_rt.format");
  for (const std::string name : {"AB", "procs"}) {
    const auto set = script.find("Set " + name + " = Nothing\n");
    const auto tested = script.find(name + " Is Nothing");
    ASSERT_NE(set, std::string::npos) << name;
    ASSERT_NE(tested, std::string::npos) << name;
    EXPECT_LT(set, tested) << name;
    EXPECT_LT(script.find("Dim"), set) << name;
  }
}

// The script host reads the file in its ANSI code page: letters it has are
// written in it, the others spelt with ChrW.
TEST(VbsLiteralBody, WritesLettersInTheHostCodePageElseSpellsThemWithChrW) {
  // Stands for a code page that has "é" (as 0xE9) and nothing else outside ASCII.
  const AnsiEncoder latin = [](std::string_view c) -> std::optional<std::string> {
    if (c == "\xC3\xA9") return std::string("\xE9");
    return std::nullopt;
  };
  const AnsiEncoder none;
  struct Case {
    const char* name;
    std::string in;
    const AnsiEncoder& encoder;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"ASCII: quotes doubled only", R"(C:\Users\A "Q"\x.csv)", latin, R"(C:\Users\A ""Q""\x.csv)"},
      {"a letter of the code page", "C:\\Jos\xC3\xA9\\x.csv", latin, "C:\\Jos\xE9\\x.csv"},
      {"without an encoder: ChrW", "C:\\Jos\xC3\xA9\\x.csv", none, R"(C:\Jos" & ChrW(233) & "\x.csv)"},
      {"a run outside the code page in one piece, then one inside", "\xE0\xA4\x95\xE0\xA4\xBE\xC3\xA9\"", latin,
       "\" & ChrW(2325) & ChrW(2366) & \"\xE9\"\""},
      {"beyond the basic plane: a surrogate pair", "a\xF0\x9F\x98\x80", latin,
       R"(a" & ChrW(55357) & ChrW(56832) & ")"},
      {"invalid UTF-8 becomes U+FFFD", "a\xFF" "b", latin, R"(a" & ChrW(65533) & "b)"},
  };
  for (const auto& c : cases) EXPECT_EQ(vbs_literal_body(c.in, c.encoder), c.out) << c.name;
  EXPECT_EQ(vbs_literal_body(R"(C:\A "Q" B\x.csv)"), vbs_escape(R"(C:\A "Q" B\x.csv)"));

  const std::string script = ole_import_script("C:\\Users\\Jos\xC3\xA9\\Temp\\backfill.csv", "tarvine_backfill.format");
  EXPECT_NE(script.find("    AB.Import 0, \"C:\\Users\\Jos\" & ChrW(233) & \"\\Temp\\backfill.csv\", "
                        "\"tarvine_backfill.format\"\n"),
            std::string::npos);
  for (const char c : script) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

}  // namespace
}  // namespace tarvine
