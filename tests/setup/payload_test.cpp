// The payload the setup program carries in its own file: read back from a
// fixture packed by the real packing step, damage of every kind, and the
// packing step's own refusals.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>

#include "core/base/hash.h"
#include "core/base/text.h"
#include "core/platform/process_runner.h"
#include "setup/install.h"
#include "setup/payload.h"
#include "setup/payload_format.h"
#include "tests/setup/setup_fixture.h"

namespace tarvine {
namespace {

using namespace testing;

constexpr std::string_view kPartNames[] = {"TarvineFeeder.exe", "TarvineDataPlugin_x64.dll",
                                           "TarvineDataPlugin_x86.dll", "tarvine.ico"};

// Hand-built archives, for layouts the packing step never writes.
struct Part {
  std::string name;
  std::string bytes;
  std::optional<std::string> size_text;  // what the index claims; the true size by default
};

// The index size and both digests come in as text, so a test can write values no number could
// give, such as a sign or twenty nines. With a 20-digit index size and two 64-digit digests the
// line is 217 bytes long, line feed included. The version digit is at offset 16, the index digest
// ends 75 bytes before the end of the file and the program digest 2 bytes before it.
std::string trailer_text(std::uint64_t start, std::string_view index_size, std::string_view index_sha,
                         std::string_view program_sha) {
  return fmt::format("TARVINE-PAYLOAD 2 start={:020} index={} sha256={} program={}\n", start, index_size,
                     index_sha, program_sha);
}

// Writes one "digest size name" line per part, with the size unpadded, unlike the numbers in the
// trailer. The digest is taken from the real bytes even when `size_text` claims another size, so
// such a part is wrong in its size alone.
std::string index_of(const std::vector<Part>& parts) {
  std::string index;
  for (const auto& p : parts) {
    index += fmt::format("{} {} {}\n", sha256_hex(p.bytes), p.size_text.value_or(std::to_string(p.bytes.size())),
                         p.name);
  }
  return index;
}

// stub + parts + `index` + a trailer that matches it.
std::string archive_with_index(std::string_view stub, const std::vector<Part>& parts, const std::string& index) {
  std::string out(stub);
  for (const auto& p : parts) out += p.bytes;
  out += index;
  // Both digests are computed from what was really written, so a broken index still passes its
  // SHA-256 check and the reader gets as far as parsing it. The start is the stub's size because
  // the parts follow the stub with no gap.
  out += trailer_text(stub.size(), fmt::format("{:020}", index.size()), sha256_hex(index), sha256_hex(stub));
  return out;
}

std::string archive(std::string_view stub, const std::vector<Part>& parts) {
  return archive_with_index(stub, parts, index_of(parts));
}

// Each part's content is derived from its name, so no two are alike: tarvine.ico holds "bytes of
// tarvine.ico", 20 bytes. The four parts come to 26 + 34 + 34 + 20 = 114 bytes.
std::vector<Part> good_parts() {
  std::vector<Part> parts;
  for (auto name : kPartNames) parts.push_back({std::string(name), "bytes of " + std::string(name), {}});
  return parts;
}

// Reads from memory and notes any read outside the bytes.
struct MemoryFile {
  std::string bytes;
  bool read_outside = false;

  Result<Payload> read() {
    return read_payload(bytes.size(), [this](std::uint64_t offset, std::size_t size) -> Result<std::string> {
      // The offset is tested first because `bytes.size() - offset` is unsigned and would wrap to a
      // huge value for an offset past the end. Adding offset and size instead could overflow and
      // let a bad read through.
      if (offset > bytes.size() || size > bytes.size() - offset) {
        // The flag is kept apart from the returned error so that a test sees the stray read even
        // if the reader turns the failure into a message of its own.
        read_outside = true;
        return fail("outside");
      }
      return bytes.substr(static_cast<std::size_t>(offset), size);
    });
  }
};

TEST(Payload, PackedFixtureReadsBackByteIdentical) {
  const std::string packed = read_file(packed_fixture());
  auto payload = load_payload(packed_fixture());
  ASSERT_TRUE(payload.ok()) << payload.error();
  EXPECT_EQ(payload->feeder, read_file(packed_fixture_part("TarvineFeeder.exe")));
  EXPECT_EQ(payload->plugin_x64, read_file(packed_fixture_part("TarvineDataPlugin_x64.dll")));
  EXPECT_EQ(payload->plugin_x86, read_file(packed_fixture_part("TarvineDataPlugin_x86.dll")));
  EXPECT_EQ(payload->icon, read_file(packed_fixture_part("tarvine.ico")));
  // The program in front is left as it was linked.
  const std::string stub = read_file(setup_data("setup_stub.bin"));
  EXPECT_EQ(packed.substr(0, stub.size()), stub);

  // The test's own archive builder writes the same bytes as the packing step.
  std::vector<Part> parts;
  // No `size_text` is given, so the index states the true sizes, as the packing step does.
  for (auto name : kPartNames) parts.push_back({std::string(name), read_file(packed_fixture_part(name)), {}});
  EXPECT_EQ(archive(stub, parts), packed);
}

// One changed byte anywhere in the payload: nothing is stopped, created or
// written, and the error names what is damaged.
TEST(Payload, AChangedByteInAnyPartInstallsNothingAndNamesThePart) {
  const std::string packed = read_file(packed_fixture());
  // The parts start where the stub ends, so this size is the base for the offsets worked out
  // below.
  const std::size_t stub_size = read_file(setup_data("setup_stub.bin")).size();
  struct Region {
    std::string what;
    std::size_t offset;  // the byte that is changed
    std::string error;
  };
  // Three bytes of the program, three of each of the four parts and six in the index and trailer
  // make 21 regions, and each gets an installation attempt of its own.
  std::vector<Region> regions;
  // The program holds the format texts the setup writes.
  for (std::size_t offset : {std::size_t{0}, stub_size / 2, stub_size - 1}) {
    regions.push_back({"program", offset, payload_damaged("the setup program itself fails its SHA-256 check")});
  }
  // `at` moves over the parts one by one. After the loop it stands on the first byte of the index,
  // which the index regions below rely on.
  std::size_t at = stub_size;
  for (auto name : kPartNames) {
    const std::size_t size = read_file(packed_fixture_part(name)).size();
    // First, middle and last byte, so a digest taken over a range that is off by one at either end
    // is noticed. This needs non-empty parts: with size 0 the last offset would fall on the byte
    // before the part.
    for (std::size_t offset : {at, at + size / 2, at + size - 1}) {
      regions.push_back({std::string(name), offset, payload_damaged(fmt::format("{} fails its SHA-256 check", name))});
    }
    at += size;
  }
  const std::size_t trailer = packed.size() - kPayloadTrailerSize;
  // The fourth digit of the first part's digest. The index is checked as a whole before its lines
  // are used, so the error names the index and not the part whose digest was changed.
  regions.push_back({"index", at + 3, payload_damaged("its payload index fails its SHA-256 check")});
  regions.push_back({"index", trailer - 1, payload_damaged("its payload index fails its SHA-256 check")});
  // 75 bytes from the end is the last digit of the index digest: after it come " program=" (9
  // bytes), 64 digits and the line feed. The index itself is intact here, but it no longer
  // matches.
  regions.push_back({"index digest", packed.size() - 75, payload_damaged("its payload index fails its SHA-256 check")});
  regions.push_back({"program digest", packed.size() - 2,
                     payload_damaged("the setup program itself fails its SHA-256 check")});
  regions.push_back({"magic", trailer, payload_damaged("it carries no installation payload at its end")});
  // Offset 17 is the space after the version digit, which turns into "!". The text before it still
  // matches, so the file counts as having a payload, but one with a malformed trailer.
  regions.push_back({"trailer", trailer + 17, payload_damaged("its payload trailer is malformed")});

  for (const auto& r : regions) {
    // A new fixture for each region, so files or recorded runs left by one attempt cannot hide or
    // fake the result of the next.
    SetupFixture f;
    std::string damaged = packed;
    // A digit stays a digit and a hex digit a hex digit, so only the check can tell.
    char& c = damaged[r.offset];
    c = (c >= '0' && c <= '8') || (c >= 'a' && c <= 'e') ? static_cast<char>(c + 1) : static_cast<char>(c ^ 0x01);
    // Overwrites the running program's own file, which is where the host's `program_path` points
    // and so where the installation reads its payload.
    write_file(f.program, damaged);
    SetupLog log;
    auto installed = run_install(f.options(), log, f.host());
    ASSERT_FALSE(installed.ok()) << r.what << " @" << r.offset;
    EXPECT_EQ(installed.error(), r.error) << r.what << " @" << r.offset;
    // An empty log shows that the payload was checked before the first step was reported, not
    // partway through the installation.
    EXPECT_TRUE(log.empty()) << r.what;
    EXPECT_TRUE(f.taskkill.runs().empty()) << r.what;
    EXPECT_FALSE(fs::exists(f.install)) << r.what;
    EXPECT_FALSE(fs::exists(f.amibroker / "Plugins")) << r.what;
  }
}

TEST(Payload, BrokenLayoutsGiveAClearErrorAndNeverReadOutsideTheFile) {
  const std::string stub = "MZ stub";
  const std::string good = archive(stub, good_parts());
  const std::string good_index = index_of(good_parts());
  const auto with_parts = [&](std::vector<Part> parts) { return archive(stub, parts); };
  const auto with_index = [&](const std::string& index) { return archive_with_index(stub, good_parts(), index); };
  // Replaces the trailer alone and keeps both digests correct, so the start or the index size is
  // the only thing wrong and the expected error can come from nothing else.
  const auto with_trailer = [&](std::uint64_t start, std::string_view index_size) {
    std::string out = good.substr(0, good.size() - kPayloadTrailerSize);
    return out + trailer_text(start, index_size, sha256_hex(good_index), sha256_hex(stub));
  };
  // What is left after taking away the trailer, index and stub: 692 - 217 - 354 - 7 = 114 bytes of
  // parts. The index therefore starts at offset 121, and the "start beyond the index" case uses
  // 122.
  const std::size_t parts_size = good.size() - kPayloadTrailerSize - good_index.size() - stub.size();
  const std::string index_size = fmt::format("{:020}", good_index.size());
  auto parts = good_parts();

  struct Case {
    const char* name;
    std::string bytes;
    std::string what;  // payload_damaged(what)
  };
  // The expected text also fixes which check answers first. One byte cut from the end shifts the
  // trailer, so no payload is found at all, while a wrong final byte leaves it in place but
  // malformed. A part size of 18446744073709551615 is the largest 64-bit value, so it parses and
  // fails against the file's size; twenty nines do not fit and make the line malformed. With start
  // one byte early, 115 bytes are to be accounted for but the index lists 114.
  std::vector<Case> cases = {
      {"empty file", "", "it carries no installation payload at its end"},
      {"program alone", stub, "it carries no installation payload at its end"},
      {"shorter than a trailer", good.substr(good.size() - 100), "it carries no installation payload at its end"},
      {"last byte cut", good.substr(0, good.size() - 1), "it carries no installation payload at its end"},
      {"cut in half", good.substr(0, good.size() / 2), "it carries no installation payload at its end"},
      {"bytes after the trailer", good + "x", "it carries no installation payload at its end"},
      {"earlier version", [&] { std::string b = good; b[b.size() - kPayloadTrailerSize + 16] = '1'; return b; }(),
       "its payload trailer is malformed"},
      {"upper-case program digest", [&] { std::string b = good; b[b.size() - 2] = 'F'; return b; }(),
       "its payload trailer is malformed"},
      {"no final line feed", [&] { std::string b = good; b.back() = ' '; return b; }(),
       "its payload trailer is malformed"},
      {"sign in a number", with_trailer(0, "-0000000000000000001"), "its payload trailer is malformed"},
      {"index size beyond 64 bits", with_trailer(stub.size(), "99999999999999999999"), "its payload trailer is malformed"},
      {"index larger than the file", with_trailer(stub.size(), "00000000000000010000"),
       "its payload trailer points outside the file"},
      {"index size at the limit", with_trailer(stub.size(), fmt::format("{:020}", kPayloadMaxIndexSize + 1)),
       "its payload trailer points outside the file"},
      {"start beyond the index", with_trailer(stub.size() + parts_size + 1, index_size),
       "its payload trailer points outside the file"},
      {"start beyond the file", with_trailer(UINT64_MAX, index_size), "its payload trailer points outside the file"},
      {"start too early", with_trailer(stub.size() - 1, index_size),
       "its payload index does not account for every byte of the payload"},
      {"zero-length part", with_parts({parts[0], {"tarvine.ico", "", {}}, parts[1], parts[2]}), "tarvine.ico is empty"},
      {"part larger than the file", with_parts({{parts[0].name, parts[0].bytes, "18446744073709551615"}, parts[1], parts[2], parts[3]}),
       "its payload index gives TarvineFeeder.exe more bytes than the file holds"},
      {"part size beyond 64 bits", with_parts({{parts[0].name, parts[0].bytes, "99999999999999999999"}, parts[1], parts[2], parts[3]}),
       "its payload index is malformed (line 1)"},
      {"part shorter than claimed", with_parts({parts[0], parts[1], parts[2], {parts[3].name, parts[3].bytes, std::to_string(parts[3].bytes.size() - 1)}}),
       "its payload index does not account for every byte of the payload"},
      {"signed size", with_parts({parts[0], {parts[1].name, parts[1].bytes, "+" + std::to_string(parts[1].bytes.size())}, parts[2], parts[3]}),
       "its payload index is malformed (line 2)"},
      {"too many parts",
       [&] {
         std::vector<Part> many = good_parts();
         // Starts at the four good parts and includes the limit itself, which gives
         // `kPayloadMaxParts` + 1 parts, the smallest number that must be refused.
         for (std::size_t i = many.size(); i <= kPayloadMaxParts; ++i) many.push_back({fmt::format("extra{}", i), "x", {}});
         return with_parts(many);
       }(),
       fmt::format("its payload index lists more than {} parts", kPayloadMaxParts)},
      {"a name twice", with_parts({parts[0], parts[1], parts[2], parts[3], parts[1]}),
       "its payload index lists TarvineDataPlugin_x64.dll twice"},
      {"a path for a name", with_parts({parts[0], parts[1], parts[2], {"..\\tarvine.ico", parts[3].bytes, {}}}),
       "its payload index is malformed (line 4)"},
      {"a part missing", with_parts({parts[0], parts[1], parts[3]}), "TarvineDataPlugin_x86.dll is missing"},
      {"index without its last line feed", with_index(good_index.substr(0, good_index.size() - 1)),
       "its payload index is malformed (line 4)"},
      {"upper-case digest", with_index(ascii_upper(good_index.substr(0, 64)) + good_index.substr(64)),
       "its payload index is malformed (line 1)"},
      {"no parts at all", archive(stub, {}), "TarvineFeeder.exe is missing"},
  };
  for (auto& c : cases) {
    // The case's bytes are copied into a new `MemoryFile`, so `read_outside` starts as false each
    // time.
    MemoryFile file{c.bytes};
    auto payload = file.read();
    ASSERT_FALSE(payload.ok()) << c.name;
    EXPECT_EQ(payload.error(), payload_damaged(c.what)) << c.name;
    EXPECT_FALSE(file.read_outside) << c.name;
  }

  // A part this program does not install is still checked.
  auto more = good_parts();
  more.push_back({"readme.txt", "later", {}});
  MemoryFile extra{archive(stub, more)};
  EXPECT_TRUE(extra.read().ok());
  // The parts come before the index, so this finds the content of readme.txt. Changing it after
  // the archive was built leaves the index and trailer digests valid, and only the part's own
  // check can fail.
  extra.bytes[extra.bytes.find("later")] = 'L';
  EXPECT_EQ(extra.read().error(), payload_damaged("readme.txt fails its SHA-256 check"));

  // The file read through the program's own path, cut short: the same answers.
  TempDir dir("payload");
  write_file(dir.path() / "setup.exe", good.substr(0, good.size() - 10));
  EXPECT_EQ(load_payload(dir.path() / "setup.exe").error(),
            payload_damaged("it carries no installation payload at its end"));
}

TEST(Payload, ASourceThatReadsShortIsUnreadable) {
  const std::string good = archive("MZ", good_parts());
  // Reports success but hands back half of what was asked for. The reader has to compare the
  // length it got with the length it wanted, and the answer is a read error rather than a damaged
  // payload.
  auto payload = read_payload(good.size(), [&](std::uint64_t offset, std::size_t size) -> Result<std::string> {
    return good.substr(static_cast<std::size_t>(offset), size / 2);
  });
  ASSERT_FALSE(payload.ok());
  EXPECT_EQ(payload.error(), "The setup file cannot be read.");
}

#ifndef _WIN32
// The packing step refuses what would give a broken setup, and leaves no
// half-written file behind.
TEST(PackPayload, RefusesMissingEmptyOrMisnamedInputsAndASecondPayload) {
  TempDir dir("pack");
  const fs::path program = dir.path() / "setup.exe";
  write_file(program, "MZ program");
  write_file(dir.path() / "feeder.exe", "feeder");
  write_file(dir.path() / "empty.bin", "");
  const auto pack = [&](const std::vector<std::string>& parts) {
    // PROGRAM and OUT are the same path, so the program is packed in place. That is why a refusal
    // must leave the file untouched.
    std::vector<std::string> args = {"-DPROGRAM=" + program.string(), "-DOUT=" + program.string()};
    // Parts are numbered from 1 and each value is "installed name=path of the file".
    for (std::size_t i = 0; i < parts.size(); ++i) args.push_back(fmt::format("-DPART{}={}", i + 1, parts[i]));
    // CMake takes -D definitions for a script only when they stand before -P, so the script comes
    // last.
    args.push_back("-P");
    args.push_back(TARVINE_PACK_SCRIPT);
    auto ran = run_process(TARVINE_CMAKE_COMMAND, args);
    return ran.ok() && ran->exit_code == 0;
  };
  const auto only_inputs_remain = [&] {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      (void)entry;
      ++n;
    }
    // The three inputs are setup.exe, feeder.exe and empty.bin. A temporary file left by the
    // packing step would make it four.
    return n == 3;
  };
  const std::string feeder = "TarvineFeeder.exe=" + (dir.path() / "feeder.exe").string();

  const std::vector<std::vector<std::string>> refused = {
      {},
      {"TarvineFeeder.exe=" + (dir.path() / "missing.exe").string()},
      {"TarvineFeeder.exe=" + (dir.path() / "empty.bin").string()},
      {"../TarvineFeeder.exe=" + (dir.path() / "feeder.exe").string()},
      {"=" + (dir.path() / "feeder.exe").string()},
      {feeder, feeder},
  };
  // The cases share one folder, which works because every refusal has to leave the program and the
  // file count as they were.
  for (const auto& parts : refused) {
    EXPECT_FALSE(pack(parts)) << (parts.empty() ? "no parts" : parts.back());
    EXPECT_EQ(read_file(program), "MZ program");
    EXPECT_TRUE(only_inputs_remain());
  }

  ASSERT_TRUE(pack({feeder}));
  const std::string packed = read_file(program);
  EXPECT_EQ(packed, archive("MZ program", {{"TarvineFeeder.exe", "feeder", {}}}));
  EXPECT_TRUE(only_inputs_remain());
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  // Packed twice, the program would carry two payloads.
  EXPECT_FALSE(pack({feeder}));
  // The second packing has to notice the first payload before it writes, since its output would
  // replace this very file.
  EXPECT_EQ(read_file(program), packed);
}
#endif

}  // namespace
}  // namespace tarvine
