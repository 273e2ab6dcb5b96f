#pragma once
// What Windows reads from a program file before it runs it: the subsystem
// (console or window), the application manifest and the version record.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvine::road {

inline constexpr std::uint32_t kVersionResource = 16;   // RT_VERSION
inline constexpr std::uint32_t kManifestResource = 24;  // RT_MANIFEST

struct PeResource {
  std::uint32_t type = 0;  // numbered types only
  std::vector<unsigned char> bytes;
};

struct ProgramFacts {
  std::uint16_t subsystem = 0;  // 2: Windows GUI, 3: console
  std::vector<PeResource> resources;

  // The bytes of the first resource of `type`, if any.
  const std::vector<unsigned char>* first(std::uint32_t type) const;
};

std::optional<ProgramFacts> read_program_facts(const std::string& path);

// The fixed part of a version record: file and product version as
// "major.minor.build.revision", and the record's texts ("ProductName" ->
// "Tarvine ...") as UTF-8 (ASCII texts only).
struct VersionRecord {
  std::string file_version;
  std::string product_version;
  std::vector<std::pair<std::string, std::string>> texts;

  std::optional<std::string> text(const std::string& key) const;
};

std::optional<VersionRecord> read_version_record(const std::vector<unsigned char>& bytes);

}  // namespace tarvine::road
