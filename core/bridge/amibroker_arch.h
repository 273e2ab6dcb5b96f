#pragma once
// AmiBroker's bitness, read from the machine field of its executable's PE
// header, so that the plugin of the same bitness is installed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tarvine {

enum class AmiBrokerArch { X86 = 0, X64 = 1, Unknown = 2 };

inline constexpr std::uint16_t kPeMachineX86 = 0x14C;
inline constexpr std::uint16_t kPeMachineX64 = 0x8664;

// "32-bit (x86)", "64-bit (x64)", "unknown arch".
std::string_view arch_label(AmiBrokerArch arch);
// "i686-pc-windows-msvc", "x86_64-pc-windows-msvc"; empty for Unknown.
std::string_view arch_target_name(AmiBrokerArch arch);
// The PE machine of the arch; none for Unknown.
std::optional<std::uint16_t> arch_pe_machine(AmiBrokerArch arch);

// Machine type from the file's PE header; none for anything unreadable or
// not an executable.
std::optional<std::uint16_t> read_pe_machine(const std::filesystem::path& file);

// Broker.exe when it exists, else Broker64.exe; Unknown when neither exists
// or the machine is neither x86 nor x86-64.
AmiBrokerArch detect_amibroker_arch(const std::filesystem::path& folder);

}  // namespace tarvine
