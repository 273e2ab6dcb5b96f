#include <gtest/gtest.h>

#include <string>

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
Set AB = GetObject(, "Broker.Application")
If AB Is Nothing Then
    Err.Clear
    Dim wmi, procs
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

}  // namespace
}  // namespace tarvine
