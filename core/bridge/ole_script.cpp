#include "core/bridge/ole_script.h"

#include <fmt/format.h>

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

std::string ole_import_script(std::string_view csv_path, std::string_view format_name) {
  return fmt::format(
      "On Error Resume Next\n"
      "Dim AB\n"
      "Set AB = GetObject(, \"Broker.Application\")\n"
      "If AB Is Nothing Then\n"
      "    Err.Clear\n"
      "    Dim wmi, procs\n"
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
      vbs_escape(csv_path), vbs_escape(format_name));
}

}  // namespace tarvine
