/*
 * Reads a Windows program file as plain bytes and takes out its subsystem, its numbered resources
 * and the contents of a version record. read_program_facts checks the signatures, lists the
 * sections and walks the resource tree, copying each block it can locate. A caller picks a block
 * with first and passes a version block to read_version_record, which follows the nested blocks by
 * their lengths. Both readers fetch numbers through Bytes, where a field outside the data reads as
 * 0, so damaged input shows up as failed checks or absent entries.
 */
#include "tests/wine_road/pe_resources.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace tarvine::road {

namespace {

// Holds a reference only, so the vector must outlive it. Numbers are taken in the machine's own
// byte order, which has to be little-endian to match the file format.
class Bytes {
 public:
  explicit Bytes(const std::vector<unsigned char>& b) : b_(b) {}
  // Subtracting after the first test avoids at + n, which could wrap. With size 10, at 8 and n 4,
  // 4 <= 2 fails.
  bool has(std::size_t at, std::size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
  std::uint32_t u32(std::size_t at) const { return has(at, 4) ? get<std::uint32_t>(at) : 0; }
  std::uint16_t u16(std::size_t at) const { return has(at, 2) ? get<std::uint16_t>(at) : 0; }
  std::size_t size() const { return b_.size(); }
  const unsigned char* data() const { return b_.data(); }

 private:
  template <class T>
  T get(std::size_t at) const {
    T v;
    // Offsets need not be aligned for T, so the bytes are copied rather than read through a cast
    // pointer.
    std::memcpy(&v, b_.data() + at, sizeof v);
    return v;
  }
  const std::vector<unsigned char>& b_;
};

struct Section {
  std::uint32_t rva, size, raw;
};

// Turns a load address into a place in the file: with rva 0x1000 and raw 0x400, address 0x1234
// gives 0x634.
std::optional<std::size_t> file_offset(const std::vector<Section>& sections, std::uint32_t rva) {
  for (const Section& s : sections) {
    if (rva >= s.rva && rva - s.rva < s.size) return s.raw + (rva - s.rva);
  }
  return std::nullopt;
}

// UTF-16 text of ASCII letters at `at` up to its NUL; advances `at` past it.
std::string ascii_of_utf16(const Bytes& b, std::size_t& at, std::size_t end) {
  std::string out;
  while (at + 2 <= end && b.has(at, 2)) {
    const std::uint16_t c = b.u16(at);
    at += 2;
    if (c == 0) break;
    out += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return out;
}

std::size_t align4(std::size_t at) { return (at + 3) & ~static_cast<std::size_t>(3); }

std::string version_text(std::uint32_t ms, std::uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
         std::to_string(ls & 0xFFFF);
}

// The String entries under one block of the version record, walked by
// their lengths; a block's children start after its key, 4-byte aligned.
void collect_texts(const Bytes& b, std::size_t at, std::size_t end, int depth, VersionRecord& record) {
  while (at + 6 <= end && depth < 4) {
    const std::uint16_t length = b.u16(at);
    const std::uint16_t value_length = b.u16(at + 2);
    const std::uint16_t is_text = b.u16(at + 4);
    // A length under 6 cannot cover the block's own header, and a length of 0 would keep the loop
    // in place forever.
    if (length < 6 || at + length > end) return;
    const std::size_t block_end = at + length;
    std::size_t cursor = at + 6;
    const std::string key = ascii_of_utf16(b, cursor, block_end);
    cursor = align4(cursor);
    // Depth 0 holds StringFileInfo, depth 1 its language tables and depth 2 the strings.
    if (depth == 2 && is_text == 1) {
      std::size_t value_at = cursor;
      // A text's value length counts 16-bit units, hence the doubling; the block's end caps it.
      const std::size_t value_end = std::min(block_end, cursor + 2 * static_cast<std::size_t>(value_length));
      record.texts.emplace_back(key, ascii_of_utf16(b, value_at, value_end));
    } else {
      collect_texts(b, cursor, block_end, depth + 1, record);
    }
    at = align4(block_end);
  }
}

}  // namespace

// The pointer leads into resources, so it is good only while that vector is unchanged.
const std::vector<unsigned char>* ProgramFacts::first(std::uint32_t type) const {
  for (const PeResource& r : resources) {
    if (r.type == type) return &r.bytes;
  }
  return nullptr;
}

std::optional<ProgramFacts> read_program_facts(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Bytes b(file);
  const std::uint32_t pe = b.u32(0x3C);
  if (b.u16(0) != 0x5A4D || b.u32(pe) != 0x00004550) return std::nullopt;
  const std::uint16_t section_count = b.u16(pe + 6);
  const std::uint16_t optional_size = b.u16(pe + 20);
  // The signature takes 4 bytes and the file header 20.
  const std::size_t opt = pe + 24;
  const std::uint16_t magic = b.u16(opt);
  if (magic != 0x10B && magic != 0x20B) return std::nullopt;
  ProgramFacts facts;
  facts.subsystem = b.u16(opt + 68);
  // The directories start later in the 64-bit form (0x20B) because some fields before them are
  // wider; the subsystem is at 68 in both.
  const std::size_t dirs = opt + (magic == 0x20B ? 112 : 96);
  std::vector<Section> sections;
  for (std::size_t i = 0; i < section_count; ++i) {
    const std::size_t s = opt + optional_size + i * 40;
    const std::uint32_t virtual_size = b.u32(s + 8), raw_size = b.u32(s + 16);
    // The larger size is used because either can exceed the other; blocks are checked against the
    // file before copying.
    sections.push_back({b.u32(s + 12), virtual_size > raw_size ? virtual_size : raw_size, b.u32(s + 20)});
  }

  // Resource tree: type -> name -> language -> data entry. Offsets inside
  // the tree count from its start; a set high bit marks a subdirectory.
  const auto tree = file_offset(sections, b.u32(dirs + 2 * 8));
  // Without a resource tree the subsystem is still returned.
  if (!tree) return facts;
  const auto entries = [&](std::size_t dir) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    // Named entries are counted first, then numbered ones; both follow the 16-byte header in one
    // run.
    const std::size_t count = static_cast<std::size_t>(b.u16(dir + 12)) + b.u16(dir + 14);
    for (std::size_t i = 0; i < count && b.has(dir + 16 + 8 * i, 8); ++i) {
      out.emplace_back(b.u32(dir + 16 + 8 * i), b.u32(dir + 20 + 8 * i));
    }
    return out;
  };
  constexpr std::uint32_t kSubdirectory = 0x80000000u;
  for (const auto& [type, type_at] : entries(*tree)) {
    if ((type & kSubdirectory) != 0 || (type_at & kSubdirectory) == 0) continue;  // named types
    for (const auto& [name, name_at] : entries(*tree + (type_at & ~kSubdirectory))) {
      (void)name;
      if ((name_at & kSubdirectory) == 0) continue;
      for (const auto& [language, data_at] : entries(*tree + (name_at & ~kSubdirectory))) {
        (void)language;
        if ((data_at & kSubdirectory) != 0) continue;
        const std::size_t entry = *tree + data_at;
        // Unlike the tree's offsets, the address inside a data entry is a load address and needs
        // the sections.
        const auto where = file_offset(sections, b.u32(entry));
        const std::uint32_t size = b.u32(entry + 4);
        if (!where || !b.has(*where, size)) continue;
        facts.resources.push_back(
            {type, std::vector<unsigned char>(file.begin() + static_cast<std::ptrdiff_t>(*where),
                                              file.begin() + static_cast<std::ptrdiff_t>(*where + size))});
      }
    }
  }
  return facts;
}

std::optional<std::string> VersionRecord::text(const std::string& key) const {
  for (const auto& [k, v] : texts) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::optional<VersionRecord> read_version_record(const std::vector<unsigned char>& bytes) {
  const Bytes b(bytes);
  // The record states its own length; the smaller of that and the real size bounds the walk.
  const std::size_t end = std::min<std::size_t>(b.u16(0), b.size());
  std::size_t at = 6;
  if (ascii_of_utf16(b, at, end) != "VS_VERSION_INFO") return std::nullopt;
  at = align4(at);
  const std::uint16_t fixed_size = b.u16(2);
  constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
  if (fixed_size < 52 || !b.has(at, 52) || b.u32(at) != kFixedSignature) return std::nullopt;
  VersionRecord record;
  record.file_version = version_text(b.u32(at + 8), b.u32(at + 12));
  record.product_version = version_text(b.u32(at + 16), b.u32(at + 20));
  // The child blocks follow the fixed part, again on a 4-byte boundary.
  collect_texts(b, align4(at + fixed_size), end, 0, record);
  return record;
}

}  // namespace tarvine::road
