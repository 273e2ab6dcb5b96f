#pragma once
// Reads the few facts of a Windows DLL that AmiBroker depends on: the machine
// type, the exported names and the imported DLLs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvine::testing {

struct PeFacts {
  std::uint16_t machine = 0;
  std::vector<std::string> exports;
  std::vector<std::string> imports;
};

std::optional<PeFacts> read_pe_facts(const std::string& path);

}  // namespace tarvine::testing
