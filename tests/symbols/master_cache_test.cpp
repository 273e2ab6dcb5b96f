/*
 * Exercises the master cache at two levels: the codec, which turns instrument rows into JSON text
 * and back, and the per-broker files that hold this text under a "masters" folder. Saving encodes
 * the rows and replaces the broker's file; loading decodes the file, normalises the rows again and
 * gives no value when the text cannot be read. A cache also counts as fresh or stale by the India
 * date of the file's modification time, which does not affect loading. The file tests work in
 * temporary folders and write some files directly, to reach states that saving would not produce.
 */
#include "core/symbols/master_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/symbols/master_cache_codec.h"
#include "core/symbols/normalize.h"
#include "tests/symbols/temp_folder.h"

namespace tarvine {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Binary mode keeps line ends as stored, so the result can be compared byte for byte. A file that
// cannot be opened reads as empty text.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces any earlier content but creates no folders; callers get the folder from
// master_cache_path, which makes it.
void write_file(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Without the environment variable the path is relative, so the test has to be started from the
// folder that contains tests/data.
fs::path test_data(const char* name) {
  const char* root = std::getenv("TARVINE_TEST_DATA");
  return fs::path(root ? root : "tests/data") / "symbols" / name;
}

// A complete, valid option row. Tests copy it and change only the fields they are about.
InstrumentRecord option_row() {
  InstrumentRecord r;
  r.broker_type = BrokerType::zerodha;
  r.broker_token = "12345";
  r.broker_symbol = "NIFTY24JAN24500CE";
  r.amibroker_symbol = "NIFTY25JAN2424500CE";
  r.name = "NIFTY";
  r.exchange = "NFO";
  r.instrument_type = "OPT";
  r.expiry = "2024-01-25";
  r.strike = 24500.0;
  r.lot_size = 50;
  r.tick_size = 0.05;
  return r;
}

// Equal, with NaN tick sizes counted as equal.
void expect_same(const InstrumentRecord& a, const InstrumentRecord& b) {
  // Works on copies, so that the caller's rows keep their NaN. Only a pair of NaNs is levelled to
  // 0; a NaN on one side alone still fails, because NaN equals nothing.
  InstrumentRecord x = a, y = b;
  if (std::isnan(x.tick_size) && std::isnan(y.tick_size)) x.tick_size = y.tick_size = 0;
  EXPECT_EQ(x, y) << a.broker_symbol;
}

// Compares the whole text, so key order, missing blanks and number spelling are all fixed: a
// strike of 24500 is written 24500.0, and an absent strike or expiry is written as null instead of
// being left out.
TEST(MasterCacheCodec, WritesCompactRowsInFieldOrder) {
  InstrumentRecord future = option_row();
  future.broker_type = BrokerType::aliceblue;
  future.instrument_type = "FUT";
  future.strike.reset();
  future.expiry.reset();
  future.name = "Q\"uote\\";
  future.tick_size = std::numeric_limits<double>::infinity();
  const auto text = encode_master_cache({option_row(), future});
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text,
            "[{\"broker_type\":\"zerodha\",\"broker_token\":\"12345\",\"broker_symbol\":"
            "\"NIFTY24JAN24500CE\",\"amibroker_symbol\":\"NIFTY25JAN2424500CE\",\"name\":\"NIFTY\","
            "\"exchange\":\"NFO\",\"instrument_type\":\"OPT\",\"expiry\":\"2024-01-25\",\"strike\":"
            "24500.0,\"lot_size\":50,\"tick_size\":0.05},"
            "{\"broker_type\":\"aliceblue\",\"broker_token\":\"12345\",\"broker_symbol\":"
            "\"NIFTY24JAN24500CE\",\"amibroker_symbol\":\"NIFTY25JAN2424500CE\",\"name\":"
            "\"Q\\\"uote\\\\\",\"exchange\":\"NFO\",\"instrument_type\":\"FUT\",\"expiry\":null,"
            "\"strike\":null,\"lot_size\":50,\"tick_size\":null}]");
  EXPECT_EQ(*encode_master_cache({}), "[]");
}

TEST(MasterCacheCodec, NonFiniteNumbersSurviveTheRoundTrip) {
  // The writer turns a non-finite tick size or strike into null; the reader
  // must take that null back instead of failing the whole file.
  InstrumentRecord a = option_row();
  a.tick_size = std::numeric_limits<double>::quiet_NaN();
  InstrumentRecord b = option_row();
  b.tick_size = -std::numeric_limits<double>::infinity();
  b.strike = std::numeric_limits<double>::infinity();
  const auto text = encode_master_cache({a, b});
  ASSERT_TRUE(text.ok());
  const auto rows = decode_master_cache(*text, false);
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  // A null tick size comes back as NaN and a null strike as no value, so an infinity is not
  // restored as infinity.
  EXPECT_TRUE(std::isnan((*rows)[0].tick_size));
  EXPECT_EQ((*rows)[0].strike, 24500.0);
  EXPECT_TRUE(std::isnan((*rows)[1].tick_size));
  EXPECT_FALSE((*rows)[1].strike.has_value());
}

TEST(MasterCacheCodec, ReadsStrictly) {
  const std::string good =
      R"({"broker_type":"dhan","broker_token":"t","broker_symbol":"s","amibroker_symbol":"a",)"
      R"("name":"n","exchange":"NSE","instrument_type":"EQ","expiry":null,"strike":null,)"
      R"("lot_size":1,"tick_size":0.05})";
  // Swaps one piece of the valid row and wraps the result in an array. The piece must occur in the
  // row, otherwise find returns npos and replace throws.
  auto row_with = [&](const std::string& from, const std::string& to) {
    std::string r = good;
    r.replace(r.find(from), from.size(), to);
    return "[" + r + "]";
  };
  struct Case {
    std::string text;
    bool ok;
    std::size_t rows = 0;
  };
  // Lot size must be a whole number from 0 to 4294967295, the largest 32-bit unsigned value; one
  // more fails. The positional form needs exactly 11 values, so 10 and 12 are refused. A repeated
  // key fails even if both values agree, and null is accepted for expiry and strike but not for
  // the name.
  const Case cases[] = {
      {"[]", true, 0},
      {" \n[ ]\r\n\t", true, 0},
      {"[" + good + "," + good + "]", true, 2},
      {"[" + good + "]", true, 1},
      // Extra keys, whatever their values, are skipped.
      {row_with("\"name\"", "\"later\":{\"a\":[1,{\"b\":\"}]\"}]},\"name\""), true, 1},
      // expiry and strike may be missing.
      {row_with("\"expiry\":null,\"strike\":null,", ""), true, 1},
      // Integers are read for the float fields.
      {row_with("\"tick_size\":0.05", "\"tick_size\":1"), true, 1},
      {row_with("\"strike\":null", "\"strike\":24500"), true, 1},
      {row_with("\"lot_size\":1", "\"lot_size\":4294967295"), true, 1},
      // The positional form.
      {R"([["dhan","t","s","a","n","NSE","EQ",null,null,1,0.05]])", true, 1},
      {"", false},
      {"   ", false},
      {"[", false},
      {"[" + good, false},
      {"[" + good + ",", false},
      {"[" + good + ",]", false},
      {"[" + good + good + "]", false},
      {"[]]", false},
      {"[] x", false},
      {"\xEF\xBB\xBF[]", false},
      {"{}", false},
      {"[1]", false},
      {"[null]", false},
      {"[\"row\"]", false},
      {row_with("\"lot_size\":1,", ""), false},
      {row_with("\"lot_size\":1", "\"lot_size\":-1"), false},
      {row_with("\"lot_size\":1", "\"lot_size\":4294967296"), false},
      {row_with("\"lot_size\":1", "\"lot_size\":1.5"), false},
      {row_with("\"tick_size\":0.05", "\"tick_size\":\"0.05\""), false},
      {row_with("\"name\":\"n\"", "\"name\":null"), false},
      {row_with("\"broker_type\":\"dhan\"", "\"broker_type\":\"Dhan\""), false},
      {row_with("\"exchange\":\"NSE\"", "\"exchange\":\"NSE\",\"exchange\":\"NSE\""), false},
      {row_with("\"strike\":null", "\"strike\":null,\"strike\":null"), false},
      {row_with("\"name\":\"n\"", "\"name\":\"n\x01\""), false},
      {row_with("\"name\":\"n\"", "\"name\":\"\xC3\x28\""), false},  // not UTF-8
      {R"([["dhan","t","s","a","n","NSE","EQ",null,null,1]])", false},
      {R"([["dhan","t","s","a","n","NSE","EQ",null,null,1,0.05,7]])", false},
  };
  for (const auto& c : cases) {
    const auto rows = decode_master_cache(c.text, false);
    EXPECT_EQ(rows.ok(), c.ok) << c.text;
    // The row count is checked only when the text was both expected to be read and was read.
    if (rows.ok() && c.ok) {
      EXPECT_EQ(rows->size(), c.rows) << c.text;
    }
  }
}

TEST(MasterCacheCodec, PiecesOfAnySizeReadAlike) {
  // Enough rows for several parse stretches, with brackets, quotes and
  // escapes inside strings where a careless splitter would cut.
  std::vector<InstrumentRecord> rows;
  // Every third name holds brackets, a quote and a backslash, and the others a bullet of three
  // UTF-8 bytes. Every fifth row has a null expiry, so row lengths vary too.
  for (int i = 0; i < 30000; ++i) {
    InstrumentRecord r = option_row();
    r.broker_token = std::to_string(i);
    r.name = i % 3 == 0 ? "a}b]c{d[e\"f\\" : "NIFTY \u2022 " + std::to_string(i);
    if (i % 5 == 0) r.expiry.reset();
    rows.push_back(r);
  }
  const auto text = encode_master_cache(rows);
  ASSERT_TRUE(text.ok());
  // Guards the test itself: if rows became shorter, the text might no longer be long enough to
  // span several stretches.
  ASSERT_GT(text->size(), 5u << 20);
  // Seven-byte pieces cut through keys, escapes and the bytes of a bullet; 65537 is one more than
  // 64 KiB, so its cuts drift against that boundary.
  for (const std::size_t piece : {std::size_t(1) << 20, std::size_t(7), std::size_t(65537)}) {
    // The 7-byte run passes 0 in place of the text's size, so reading must not depend on knowing
    // it.
    MasterCacheParser parser(false, piece == 7 ? 0 : text->size());
    for (std::size_t at = 0; at < text->size(); at += piece) {
      ASSERT_TRUE(parser.feed(std::string_view(*text).substr(at, piece))) << parser.error();
    }
    // Rows are taken only after the last piece has been fed and finish has succeeded, since only
    // then is it known that the array was closed.
    ASSERT_TRUE(parser.finish()) << parser.error();
    EXPECT_EQ(parser.take_rows(), rows) << piece;
  }
  // One bad row far into the text fails everything.
  std::string bad = *text;
  // rfind picks the last row, and both texts have 13 characters, so the rest of the text keeps its
  // place. The valid rows before it must not be returned on their own.
  bad.replace(bad.rfind("\"lot_size\":50"), 13, "\"lot_size\":-5");
  EXPECT_FALSE(decode_master_cache(bad, false).ok());
}

TEST(MasterCache, SavesAndLoadsPerBroker) {
  TempFolder tmp;
  std::vector<InstrumentRecord> rows = {option_row()};
  rows.push_back(option_row());
  rows[1].broker_symbol = "NIFTY 25 JAN 24500 PE";
  rows[1].name = "Nifty \u2022 \"put\"";
  rows[1].tick_size = std::numeric_limits<double>::quiet_NaN();
  rows[1].strike = 24550.5;
  // Loading normalises again, so the rows are brought to that form first; the comparison below
  // then also shows that a second pass changes nothing.
  for (auto& r : rows) normalize_instrument_record(r);

  ASSERT_TRUE(save_master_cache(BrokerType::zerodha, rows, tmp.path()).ok());
  const fs::path file = tmp.path() / "masters" / "zerodha.json";
  EXPECT_EQ(master_cache_path(BrokerType::zerodha, tmp.path()), file);
  EXPECT_TRUE(fs::exists(file));
  // The suffix is added to a copy of the path, giving zerodha.json.tmp, which must not remain
  // after a successful save.
  EXPECT_FALSE(fs::exists(fs::path(file) += ".tmp"));
  EXPECT_EQ(read_file(file), *encode_master_cache(rows));

  const auto loaded = load_master_cache(BrokerType::zerodha, tmp.path());
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->size(), rows.size());
  // Plain equality would reject the second row, whose tick size is NaN.
  for (std::size_t i = 0; i < rows.size(); ++i) expect_same((*loaded)[i], rows[i]);

  // Another broker's file was never written.
  EXPECT_FALSE(load_master_cache(BrokerType::dhan, tmp.path()).has_value());
  EXPECT_FALSE(is_master_cache_fresh(BrokerType::dhan, ist::today(), tmp.path()));

  // Saving again replaces the file whole.
  ASSERT_TRUE(save_master_cache(BrokerType::zerodha, {}, tmp.path()).ok());
  EXPECT_EQ(read_file(file), "[]");
  const auto empty = load_master_cache(BrokerType::zerodha, tmp.path());
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// The data folder lies in the user's profile, whose name may hold letters
// beyond ASCII (a Windows path of UTF-16 names).
TEST(MasterCache, NonAsciiDataFolder) {
  TempFolder tmp;
  // The u8 literal makes the path from UTF-8 whatever the system's code page. None of these
  // folders exists yet, so saving has to create them all.
  const fs::path data = tmp.path() / fs::path(u8"J\u00fcrgen \u0928\u092e\u0938\u094d\u0924\u0947") / "TarvineFeeder";
  ASSERT_TRUE(save_master_cache(BrokerType::kotak, {option_row()}, data).ok());
  EXPECT_TRUE(fs::exists(data / "masters" / "kotak.json"));
  const auto loaded = load_master_cache(BrokerType::kotak, data);
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_TRUE(is_master_cache_fresh(BrokerType::kotak, ist::today(), data));
  // Exactly one entry means that no temporary file was left beside the cache, under whatever name.
  EXPECT_EQ(std::distance(fs::directory_iterator(data / "masters"), fs::directory_iterator()), 1);
}

TEST(MasterCache, FileNamesFollowTheBrokers) {
  TempFolder tmp;
  const std::pair<BrokerType, const char*> names[] = {
      {BrokerType::dhan, "dhan.json"},       {BrokerType::fyers, "fyers.json"},
      {BrokerType::upstox, "upstox.json"},   {BrokerType::aliceblue, "aliceblue.json"},
      {BrokerType::kotak, "kotak.json"},     {BrokerType::mstock, "mstock.json"},
      {BrokerType::zerodha, "zerodha.json"},
  };
  const fs::path data = tmp.path() / "nested" / "TarvineFeeder";
  for (const auto& [broker, name] : names) {
    EXPECT_EQ(master_cache_path(broker, data), data / "masters" / name);
  }
  // Nothing has been saved here: asking for the path is enough to create the folders, and other
  // tests rely on this before they write a file directly.
  EXPECT_TRUE(fs::is_directory(data / "masters"));
}

TEST(MasterCache, LoadingNormalisesAgain) {
  TempFolder tmp;
  // Writes the sample straight to the broker's file, bypassing save, so that any clean-up seen in
  // the rows was done by loading.
  write_file(master_cache_path(BrokerType::upstox, tmp.path()),
             read_file(test_data("masters_sample.json")));
  const auto rows = load_master_cache(BrokerType::upstox, tmp.path());
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 6u);
  struct Expect {
    const char* ticker;
    const char* exchange;
    const char* kind;
    std::optional<std::string> expiry;
  };
  // The last row's expiry "n/a" is no date; it is kept as text and does not make the row or the
  // file fail.
  const Expect expect[] = {
      {"NIFTY", "NSE_INDEX", "INDEX", std::nullopt},
      {"RELIANCE", "NSE", "EQ", std::nullopt},
      {"NIFTY25JAN24FUT", "NFO", "FUT", "2024-01-25"},
      {"NIFTY25JAN2424500CE", "NFO", "OPT", "2024-01-25"},
      {"NIFTY25JAN2424500PE", "NFO", "OPT", "2024-01-25"},
      {"CRUDEOIL24FEBFUT", "MCX", "FUT", "n/a"},
  };
  for (std::size_t i = 0; i < 6; ++i) {
    const InstrumentRecord& r = (*rows)[i];
    EXPECT_EQ(r.amibroker_symbol, expect[i].ticker) << i;
    EXPECT_EQ(r.exchange, expect[i].exchange) << i;
    EXPECT_EQ(r.instrument_type, expect[i].kind) << i;
    EXPECT_EQ(r.expiry, expect[i].expiry) << i;
    EXPECT_EQ(r.broker_type, BrokerType::upstox);
  }
  EXPECT_EQ((*rows)[3].strike, 24500.0);
  EXPECT_EQ((*rows)[4].name, "Nifty \"fifty\" \u2022 put");
  EXPECT_TRUE(std::isnan((*rows)[4].tick_size));
  EXPECT_EQ((*rows)[5].tick_size, 1.0);
}

// Empty, cut-off and non-JSON texts, and rows lacking required fields, all give no value rather
// than an exception or a partial list.
TEST(MasterCache, UnreadableFilesGiveNone) {
  TempFolder tmp;
  const fs::path file = master_cache_path(BrokerType::fyers, tmp.path());
  for (const char* text : {"", "[", "[{}]", "not json", "[{\"broker_type\":\"fyers\"}]"}) {
    write_file(file, text);
    EXPECT_FALSE(load_master_cache(BrokerType::fyers, tmp.path()).has_value()) << text;
  }
  // A folder where the file should be.
  fs::remove(file);
  // The path now names a folder, so loading cannot read it and saving cannot put a file in its
  // place; the save has to report this in its status.
  fs::create_directories(file);
  EXPECT_FALSE(load_master_cache(BrokerType::fyers, tmp.path()).has_value());
  const Status saved = save_master_cache(BrokerType::fyers, {option_row()}, tmp.path());
  EXPECT_FALSE(saved.ok());
}

TEST(MasterCache, SaveReportsTheFileSystemError) {
  TempFolder tmp;
  const fs::path data = tmp.path() / "data";
  // A plain file stands where the data folder should be, so no masters folder can be created below
  // it.
  write_file(data, "a file, not a folder");
  const Status saved = save_master_cache(BrokerType::kotak, {option_row()}, data);
  ASSERT_FALSE(saved.ok());
  // The message must name the broker's file, so that a failed save can be traced to its broker.
  EXPECT_NE(saved.error().find("kotak.json"), std::string::npos) << saved.error();
}

// The start-up refresh and a download the user asked for can save one broker
// at once: each save must leave a whole file, never a mix of the two.
TEST(MasterCache, ConcurrentSavesOfOneBrokerEachLeaveAWholeFile) {
  TempFolder tmp;
  // The tag starts every token, as in "a0" or "b0", so a loaded row shows which save it came from.
  auto rows_of = [](const std::string& tag, std::size_t n) {
    std::vector<InstrumentRecord> rows(n, option_row());
    for (std::size_t i = 0; i < n; ++i) rows[i].broker_token = tag + std::to_string(i);
    return rows;
  };
  // Lists of one size reach the file at about the same moment.
  const std::vector<InstrumentRecord> lists[2] = {rows_of("a", 4000), rows_of("b", 4000)};
  // Whether the two saves really overlap depends on timing, so the race is run several times.
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Holds both threads until each has arrived, then releases them together. A latch cannot be
    // reset, so every round makes its own.
    std::latch start(2);
    Status saved[2];
    std::vector<std::thread> savers;
    for (int k = 0; k < 2; ++k) {
      // k is captured by value because the loop goes on changing it while the threads run. Each
      // thread writes only its own status, which is read after the join.
      savers.emplace_back([&, k] {
        start.arrive_and_wait();
        saved[k] = save_master_cache(BrokerType::upstox, lists[k], tmp.path());
      });
    }
    for (auto& t : savers) t.join();
    EXPECT_TRUE(saved[0].ok()) << saved[0].error();
    EXPECT_TRUE(saved[1].ok()) << saved[1].error();
    const auto loaded = load_master_cache(BrokerType::upstox, tmp.path());
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->size(), 4000u);
    // Either save may land last, so the first token's letter picks the list to expect. Every other
    // row must then come from that list too; a mixture fails at its first foreign token.
    const auto& expected = lists[(*loaded)[0].broker_token[0] == 'a' ? 0 : 1];
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ((*loaded)[i].broker_token, expected[i].broker_token);
    }
  }
  // Nothing but the cache itself is left in the folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(tmp.path() / "masters")) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"upstox.json"});
}

TEST(MasterCache, FreshMeansWrittenOnTheGivenIndiaDate) {
  TempFolder tmp;
  ASSERT_TRUE(save_master_cache(BrokerType::mstock, {option_row()}, tmp.path()).ok());
  const fs::path file = master_cache_path(BrokerType::mstock, tmp.path());
  EXPECT_TRUE(is_master_cache_fresh(BrokerType::mstock, ist::today(), tmp.path()));

  // File times use a clock whose epoch depends on the implementation, so the Unix seconds go
  // through from_sys instead of being used directly.
  auto set_mtime = [&](std::int64_t unix_secs) {
    const auto sys = std::chrono::sys_seconds{std::chrono::seconds{unix_secs}};
    fs::last_write_time(file, std::chrono::file_clock::from_sys(sys));
  };
  struct Case {
    std::int64_t written;  // Unix seconds
    ist::CivilDate today;
    bool fresh;
  };
  // 2024-01-25 23:59 India is 18:29 UTC; 20:00 UTC is already the 26th in India.
  const std::int64_t jan25_2359_ist = 1706207340;
  // 20:00 UTC plus 5:30 is 01:30 on the 26th. Both instants fall on 25 January in UTC, so a check
  // that used the UTC date would fail here.
  const std::int64_t jan25_2000_utc = 1706212800;
  // The dates must be equal: the last case has a file written on the day after the given one, and
  // it is not fresh either.
  const Case cases[] = {
      {jan25_2359_ist, {2024, 1, 25}, true},
      {jan25_2359_ist, {2024, 1, 26}, false},
      {jan25_2000_utc, {2024, 1, 26}, true},
      {jan25_2000_utc, {2024, 1, 25}, false},
  };
  for (const auto& c : cases) {
    set_mtime(c.written);
    EXPECT_EQ(is_master_cache_fresh(BrokerType::mstock, c.today, tmp.path()), c.fresh)
        << c.written << " " << c.today.day;
    // Staleness never stops a load.
    EXPECT_TRUE(load_master_cache(BrokerType::mstock, tmp.path()).has_value());
  }
}

}  // namespace
}  // namespace tarvine
