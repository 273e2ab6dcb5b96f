/*
 * Finds out which processor type an AmiBroker folder's program was built for, and maps that type
 * to a label, a target name and a PE machine number. Detection picks one executable, follows the
 * offset in its DOS header to the PE signature and reads the machine field behind it. Failures end
 * as no value or Unknown, without an error text.
 */
#include "core/bridge/amibroker_arch.h"

#include <array>
#include <fstream>
#include <system_error>

namespace tarvine {
namespace {

// Built byte by byte, so the result depends on neither the host's byte order nor alignment.
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::string_view arch_label(AmiBrokerArch arch) {
  switch (arch) {
    case AmiBrokerArch::X86: return "32-bit (x86)";
    case AmiBrokerArch::X64: return "64-bit (x64)";
    case AmiBrokerArch::Unknown: break;
  }
  return "unknown arch";
}

std::string_view arch_target_name(AmiBrokerArch arch) {
  switch (arch) {
    case AmiBrokerArch::X86: return "i686-pc-windows-msvc";
    case AmiBrokerArch::X64: return "x86_64-pc-windows-msvc";
    case AmiBrokerArch::Unknown: break;
  }
  return {};
}

std::optional<std::uint16_t> arch_pe_machine(AmiBrokerArch arch) {
  switch (arch) {
    case AmiBrokerArch::X86: return kPeMachineX86;
    case AmiBrokerArch::X64: return kPeMachineX64;
    case AmiBrokerArch::Unknown: break;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> read_pe_machine(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::array<unsigned char, 64> dos{};
  if (!in.read(reinterpret_cast<char*>(dos.data()), dos.size())) return std::nullopt;
  if (dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
  // The last four bytes of the 64-byte DOS header hold the position of the PE header: F0 00 00 00
  // means 240.
  const std::uint32_t pe_offset = le32(dos.data() + 60);
  // An offset beyond the end of the file is caught at the latest by the short read below.
  if (!in.seekg(static_cast<std::streamoff>(pe_offset), std::ios::beg)) return std::nullopt;
  std::array<unsigned char, 6> pe{};
  if (!in.read(reinterpret_cast<char*>(pe.data()), pe.size())) return std::nullopt;
  if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return std::nullopt;
  // The machine field is little-endian: 64 86 gives 0x8664, `kPeMachineX64`.
  return static_cast<std::uint16_t>(pe[4] | pe[5] << 8);
}

AmiBrokerArch detect_amibroker_arch(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path exe = folder / "Broker.exe";
  // With `ec` a failed lookup does not throw but counts as "not there".
  if (!std::filesystem::exists(exe, ec)) {
    exe = folder / "Broker64.exe";
    if (!std::filesystem::exists(exe, ec)) return AmiBrokerArch::Unknown;
  }
  // An unreadable Broker.exe is not a reason to trust Broker64.exe instead.
  switch (read_pe_machine(exe).value_or(0)) {
    case kPeMachineX86: return AmiBrokerArch::X86;
    case kPeMachineX64: return AmiBrokerArch::X64;
    // Also takes the 0 that stands for an unreadable file, since 0 equals neither machine
    // constant.
    default: return AmiBrokerArch::Unknown;
  }
}

}  // namespace tarvine
