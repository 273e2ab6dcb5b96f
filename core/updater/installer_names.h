#pragma once
// Names and checks of the staged setup program.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvine {

inline constexpr std::uint64_t kInstallerSizeLimit = 150ull * 1048576ull;  // "150 MB"
inline constexpr std::string_view kFallbackTargetVersion = "1.1.1";

// After trimming: exactly 64 hexadecimal digits (either case).
bool is_sha256_hex(std::string_view text);
// ASCII letters, digits and "." kept; every other character (whole UTF-8
// sequence) becomes one "_".
std::string installer_file_stem(std::string_view version);
// "TarvineFeeder-Setup-{stem}.exe.part" and "TarvineFeeder-Setup-{stem}.exe".
std::string installer_part_name(std::string_view stem);
std::string installer_final_name(std::string_view stem);

}  // namespace tarvine
