#pragma once
// The VBScript that drives AmiBroker's OLE object: attach to the running
// Broker.Application (or start one only when Broker.exe / Broker64.exe is
// already running), Import the CSV with a format file, then RefreshAll.
// Exit codes: 0 imported, 1 no AmiBroker object, 2 Import failed,
// 3 RefreshAll failed.

#include <string>
#include <string_view>

namespace tarvine {

inline constexpr std::string_view kOleScriptName = "ami_import.vbs";

// VBScript string-literal escaping: every double quote doubled.
std::string vbs_escape(std::string_view text);

// The script text for one import; both texts are escaped here.
std::string ole_import_script(std::string_view csv_path, std::string_view format_name);

}  // namespace tarvine
