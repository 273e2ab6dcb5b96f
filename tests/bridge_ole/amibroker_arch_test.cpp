/*
 * Checks how AmiBroker's architecture is found from the machine field in a program's PE header.
 * read_pe_machine is tried on fixture files first; detect_amibroker_arch then gets folders in
 * which those fixtures are copied as Broker.exe or Broker64.exe. Files that cannot be read and
 * folders without a program give nullopt or Unknown, not an error. The last test fixes the names
 * and numbers tied to each architecture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/bridge/amibroker_arch.h"
#include "tests/bridge_ole/stand_in_host.h"

namespace tarvine {
namespace {

using testing::fixture;
using testing::TempDir;
namespace fs = std::filesystem;

TEST(PeMachine, ReadsTheMachineOfAValidHeaderOnly) {
  struct Case {
    const char* file;
    std::optional<std::uint16_t> machine;
  };
  // The reader reports any machine it finds, so ARM64 comes back as a value here, although
  // detection below turns it into Unknown.
  const Case cases[] = {
      {"pe_x86.exe", 0x14C},          {"pe_x64.exe", 0x8664},     // PE header at 64 and at 128
      {"pe_arm64.exe", 0xAA64},       {"pe_truncated.exe", std::nullopt},
      {"pe_bad_signature.exe", std::nullopt}, {"not_pe.exe", std::nullopt},
      {"missing.exe", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_pe_machine(fixture(c.file)), c.machine) << c.file;

  TempDir dir("pe");
  // Starts like a DOS header but ends before the field at 0x3C that gives the PE header's offset.
  testing::write_file(dir.path() / "short", "MZ");
  EXPECT_EQ(read_pe_machine(dir.path() / "short"), std::nullopt);
  EXPECT_EQ(read_pe_machine(dir.path()), std::nullopt);  // a folder
}

TEST(AmiBrokerArchTest, FromBrokerExeElseBroker64Exe) {
  struct Case {
    const char* name;
    const char* broker_exe;    // fixture copied as Broker.exe, or null
    const char* broker64_exe;  // fixture copied as Broker64.exe, or null
    AmiBrokerArch arch;
  };
  // Broker64.exe counts only when Broker.exe is absent. A Broker.exe that exists but cannot be
  // read still decides, and the result is Unknown.
  const Case cases[] = {
      {"x86 Broker.exe", "pe_x86.exe", nullptr, AmiBrokerArch::X86},
      {"x64 Broker.exe", "pe_x64.exe", nullptr, AmiBrokerArch::X64},
      {"only Broker64.exe", nullptr, "pe_x64.exe", AmiBrokerArch::X64},
      {"Broker.exe wins", "pe_x86.exe", "pe_x64.exe", AmiBrokerArch::X86},
      {"unreadable Broker.exe, Broker64.exe not tried", "pe_truncated.exe", "pe_x64.exe",
       AmiBrokerArch::Unknown},
      {"other machine", "pe_arm64.exe", nullptr, AmiBrokerArch::Unknown},
      {"empty folder", nullptr, nullptr, AmiBrokerArch::Unknown},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps an earlier case's copies from affecting the next.
    TempDir dir("arch");
    if (c.broker_exe) fs::copy_file(fixture(c.broker_exe), dir.path() / "Broker.exe");
    if (c.broker64_exe) fs::copy_file(fixture(c.broker64_exe), dir.path() / "Broker64.exe");
    EXPECT_EQ(detect_amibroker_arch(dir.path()), c.arch) << c.name;
  }
  EXPECT_EQ(detect_amibroker_arch("/nonexistent/AmiBroker"), AmiBrokerArch::Unknown);
}

TEST(AmiBrokerArchTest, LabelsAndTargets) {
  EXPECT_EQ(arch_label(AmiBrokerArch::X86), "32-bit (x86)");
  EXPECT_EQ(arch_label(AmiBrokerArch::X64), "64-bit (x64)");
  EXPECT_EQ(arch_label(AmiBrokerArch::Unknown), "unknown arch");
  EXPECT_EQ(arch_target_name(AmiBrokerArch::X86), "i686-pc-windows-msvc");
  EXPECT_EQ(arch_target_name(AmiBrokerArch::X64), "x86_64-pc-windows-msvc");
  // Unknown has no machine value, so callers must handle nullopt.
  EXPECT_EQ(arch_pe_machine(AmiBrokerArch::Unknown), std::nullopt);
  // Fixes the numeric values: reordering the enumerators would fail here even though code using
  // their names still compiles.
  EXPECT_EQ(static_cast<int>(AmiBrokerArch::X86), 0);
  EXPECT_EQ(static_cast<int>(AmiBrokerArch::X64), 1);
  EXPECT_EQ(static_cast<int>(AmiBrokerArch::Unknown), 2);
}

}  // namespace
}  // namespace tarvine
