/*
 * Loads a whole PE file into memory and follows its headers to the export and import directories.
 * Image wraps the bytes in bounds-checked reads and turns RVAs into file offsets through its
 * section list, which read_pe_facts fills before it looks up either directory. An unopened file or
 * a wrong signature gives nullopt, while a number read past the end gives 0 and a text there is
 * empty.
 */
#include "tests/plugin/pe_image.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace tarvine::testing {
namespace {

class Image {
 public:
  explicit Image(std::vector<unsigned char> bytes) : b_(std::move(bytes)) {}

  // Testing at first keeps the subtraction from wrapping, whereas at + n could overflow for a huge
  // offset.
  bool has(std::size_t at, std::size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
  std::uint32_t u32(std::size_t at) const { return has(at, 4) ? read<std::uint32_t>(at) : 0; }
  std::uint16_t u16(std::size_t at) const { return has(at, 2) ? read<std::uint16_t>(at) : 0; }
  std::string text(std::size_t at) const {
    std::string s;
    while (at < b_.size() && b_[at] != 0 && s.size() < 256) s += static_cast<char>(b_[at++]);
    return s;
  }

  struct Section {
    std::uint32_t rva, size, raw;
  };
  std::vector<Section> sections;

  // Swaps the section's load address for its place in the file: with rva 0x2000 and raw 0x600,
  // 0x2010 gives 0x610.
  std::optional<std::size_t> offset(std::uint32_t rva) const {
    for (const Section& s : sections) {
      if (rva >= s.rva && rva < s.rva + s.size) return s.raw + (rva - s.rva);
    }
    return std::nullopt;
  }

 private:
  template <class T>
  T read(std::size_t at) const {
    T v;
    std::memcpy(&v, b_.data() + at, sizeof v);
    return v;
  }
  std::vector<unsigned char> b_;
};

}  // namespace

std::optional<PeFacts> read_pe_facts(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Image img(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));
  const std::uint32_t pe = img.u32(0x3C);
  if (img.u16(0) != 0x5A4D || img.u32(pe) != 0x00004550) return std::nullopt;
  PeFacts facts;
  facts.machine = img.u16(pe + 4);
  const std::uint16_t section_count = img.u16(pe + 6);
  const std::uint16_t optional_size = img.u16(pe + 20);
  const std::size_t opt = pe + 24;
  const std::uint16_t magic = img.u16(opt);
  // The data directories start 112 bytes into a PE32+ optional header (magic 0x20B) and 96 bytes
  // into a PE32 one.
  const std::size_t dirs = opt + (magic == 0x20B ? 112 : 96);
  for (std::size_t i = 0; i < section_count; ++i) {
    const std::size_t s = opt + optional_size + i * 40;
    const std::uint32_t virtual_size = img.u32(s + 8), raw_size = img.u32(s + 16);
    img.sections.push_back({img.u32(s + 12), virtual_size > raw_size ? virtual_size : raw_size, img.u32(s + 20)});
  }
  if (const auto exp = img.offset(img.u32(dirs))) {
    const std::uint32_t names = img.u32(*exp + 24);
    const auto table = img.offset(img.u32(*exp + 32));
    for (std::uint32_t i = 0; table && i < names; ++i) {
      if (const auto name = img.offset(img.u32(*table + 4 * i))) facts.exports.push_back(img.text(*name));
    }
  }
  if (auto imp = img.offset(img.u32(dirs + 8))) {
    // Import descriptors are 20 bytes each; a zero name RVA or the end of the bytes stops the
    // walk.
    for (std::size_t d = *imp; img.has(d, 20) && img.u32(d + 12) != 0; d += 20) {
      if (const auto name = img.offset(img.u32(d + 12))) facts.imports.push_back(img.text(*name));
    }
  }
  return facts;
}

}  // namespace tarvine::testing
