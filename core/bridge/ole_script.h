#pragma once
// The VBScript that drives AmiBroker's OLE object: attach to the running
// Broker.Application (or start one only when Broker.exe / Broker64.exe is
// already running), Import the CSV with a format file, then RefreshAll.
// Exit codes: 0 imported, 1 no AmiBroker object, 2 Import failed,
// 3 RefreshAll failed.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvine {

inline constexpr std::string_view kOleScriptName = "ami_import.vbs";

// cscript.exe's switches before the script path. The engine comes from the
// .vbs extension: an explicit //E:VBScript says the same on Windows, and
// Wine's script host refuses it and then runs nothing.
inline constexpr std::array<std::string_view, 2> kCscriptSwitches = {"//NoLogo", "//B"};

// VBScript string-literal escaping: every double quote doubled.
std::string vbs_escape(std::string_view text);

// One character (its UTF-8) as the script host's ANSI code page writes it;
// none when that code page has no form for it.
using AnsiEncoder = std::function<std::optional<std::string>(std::string_view utf8_char)>;

// The encoder of this system's script host: on Windows the system's ANSI
// code page (not this process's, which a manifest may set to UTF-8);
// elsewhere UTF-8.
AnsiEncoder script_host_encoder();

// The body of a VBScript string literal for UTF-8 text, as bytes for a
// script file the host reads in its ANSI code page: quotes doubled, a
// character outside ASCII in that code page when `to_ansi` has a form for
// it, else (and always without an encoder) spelt `" & ChrW(n) & "` with its
// UTF-16 code units. Invalid UTF-8 becomes U+FFFD. ASCII text gives exactly
// vbs_escape's result.
std::string vbs_literal_body(std::string_view utf8, const AnsiEncoder& to_ansi = {});

// The script file's bytes for one import; both texts go through
// vbs_literal_body. Without an encoder the script is pure ASCII.
std::string ole_import_script(std::string_view csv_path, std::string_view format_name,
                              const AnsiEncoder& to_ansi = {});

}  // namespace tarvine
