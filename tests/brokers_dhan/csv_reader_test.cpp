/*
 * Checks the CSV reader by cutting the same text into pieces of different sizes and expecting the
 * same records. Text goes in through feed(), complete records come out through a callback, and
 * finish() hands over a last record that has no newline. One test uses fixed cases, one uses
 * generated bytes, and the last covers stopping early and line numbers.
 */
#include "core/brokers/dhan/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvine {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Feeds text in pieces of chunk bytes and collects the records. The chunk must be above 0, or the
// loop would not advance.
Rows read_all(std::string_view text, std::size_t chunk) {
  Rows rows;
  DhanCsvReader reader;
  const auto collect = [&rows](const DhanCsvRecord& r) {
    std::vector<std::string> fields;
    // Fields are copied into strings so that the rows can outlive the callback.
    for (std::size_t i = 0; i < r.size(); ++i) fields.emplace_back(r.field(i));
    rows.push_back(std::move(fields));
    return true;
  };
  for (std::size_t at = 0; at < text.size(); at += chunk) reader.feed(text.substr(at, chunk), collect);
  // Without this call an unterminated last record, such as "1,2" at the end of the text, would be
  // missing.
  reader.finish(collect);
  return rows;
}

TEST(DhanCsvReader, RecordsAreTheSameWhateverTheChunking) {
  const struct {
    const char* what;
    std::string text;
    Rows rows;
  } cases[] = {
      {"plain", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"no final newline", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"crlf and lone cr", "a,b\r\n1,2\r3\r\n", {{"a", "b"}, {"1", "2"}, {"3"}}},
      {"empty lines skipped", "a\n\n\r\n\nb\n", {{"a"}, {"b"}}},
      {"empty fields", ",,\n", {{"", "", ""}}},
      {"quoted comma and newline", "\"x,y\",\"l1\nl2\"\n", {{"x,y", "l1\nl2"}}},
      {"doubled quote", "\"say \"\"hi\"\"\",z\n", {{"say \"hi\"", "z"}}},
      {"empty quoted field is a record", "\"\"\n", {{""}}},
      {"quote inside unquoted kept", "ab\"c,d\n", {{"ab\"c", "d"}}},
      {"text after closing quote joins", "\"ab\"cd,e\n", {{"abcd", "e"}}},
      {"open quote at end", "a,\"unterminated", {{"a", "unterminated"}}},
      {"BOM dropped", "\xEF\xBB\xBFh1,h2\nv\n", {{"h1", "h2"}, {"v"}}},
      {"BOM-like start kept", "\xEF\xBBx\n", {{"\xEF\xBBx"}}},
      {"BOM only in first place", "a\n\xEF\xBB\xBF" "b\n", {{"a"}, {"\xEF\xBB\xBF" "b"}}},
      {"ragged rows", "a,b,c\n1\n1,2,3,4\n", {{"a", "b", "c"}, {"1"}, {"1", "2", "3", "4"}}},
  };
  for (const auto& c : cases) {
    // Size 1 puts a feed boundary inside every "\r\n", doubled quote and byte order mark, so the
    // reader has to carry its state from one call to the next.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}}) {
      EXPECT_EQ(read_all(c.text, chunk), c.rows) << c.what << " chunk " << chunk;
    }
  }
}

TEST(DhanCsvReader, ArbitraryBytesReadTheSameInAnyChunking) {
  // A fixed seed repeats the same texts in each run, so a failing round can be reproduced. The
  // unsigned arithmetic wraps by definition.
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  // Mostly bytes with a meaning to the reader, so that short texts of 0 to 59 bytes often hit
  // quotes, line ends and partial marks.
  const char alphabet[] = {'a', ',', '"', '\n', '\r', 'b', '\xEF', '\xBB', '\xBF', ' '};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const std::size_t length = next() % 60;
    for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[next() % sizeof alphabet]);
    // The chunk is longer than the text, so this reading has no boundary inside it and serves as
    // the reference.
    const auto whole = read_all(text, text.size() + 1);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      EXPECT_EQ(read_all(text, chunk), whole) << round << " chunk " << chunk;
    }
  }
}

TEST(DhanCsvReader, StopsWhenAskedAndReportsLines) {
  DhanCsvReader reader;
  std::vector<std::uint64_t> lines;
  const auto on = [&lines](const DhanCsvRecord& r) {
    lines.push_back(r.line());
    // Returns true for the first record and false for the second, which asks the reader to stop.
    return lines.size() < 2;
  };
  reader.feed("a\n\"b\nb\"\nc\nd\n", on);
  reader.finish(on);
  EXPECT_TRUE(reader.stopped());
  EXPECT_EQ(lines, (std::vector<std::uint64_t>{1, 2}));
  // An index past the last field gives empty text, even on a record with no fields.
  EXPECT_EQ(DhanCsvRecord{}.field(5), "");
}

}  // namespace
}  // namespace tarvine
