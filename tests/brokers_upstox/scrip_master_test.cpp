/*
 * Checks how Upstox master data becomes instrument records, from single entries up to whole
 * documents. The lower tests read entries from JSON text and convert one at a time with a fixed
 * cut-off date, comparing complete records. The upper ones pass plain, gzipped or streamed
 * documents through the parse functions, which read, convert, order and limit the rows. Expected
 * values start from a default equity record or from the fixed index table.
 */
#include "core/brokers/upstox/scrip_master.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/brokers_upstox/gzip.h"

namespace tarvine {
namespace {

// A fixed date keeps the expiry cases independent of the day the tests run. An expiry equal to it
// is kept, and one a day earlier is dropped.
const ist::CivilDate kCutoff{2026, 12, 18};

// Builds the record expected from an entry that holds nothing but a key: the names all fall back
// to the key, and the other fields take their defaults. Cases then change just the fields they
// set.
InstrumentRecord eq_row(std::string key) {
  InstrumentRecord r;
  r.broker_type = BrokerType::upstox;
  r.broker_token = key;
  r.broker_symbol = key;
  r.amibroker_symbol = key;
  r.name = key;
  r.exchange = "NSE_EQ";
  r.instrument_type = "EQ";
  r.lot_size = 1;
  r.tick_size = 0.05;
  return r;
}

// Wraps one entry in an array, since the reader takes whole documents. An empty result means
// either a dropped row or a failed read; the EXPECT tells them apart by failing the test on a read
// error.
std::optional<InstrumentRecord> convert(const std::string& entry_json) {
  auto entries = read_upstox_master_entries("[" + entry_json + "]");
  EXPECT_TRUE(entries) << entries.error();
  if (!entries || entries->size() != 1) return std::nullopt;
  return upstox_row_to_instrument(std::move(entries->front()), kCutoff);
}

// Gives milliseconds since 1970 for a UTC time. India is 5:30 ahead, so 18:30 UTC on 30 December
// is 00:00 on 31 December there, while 18:29 is still 23:59 on the 30th.
std::string expiry_millis_of(ist::CivilDate utc_date, int hour, int minute) {
  const auto secs = ist::days_from_civil(utc_date) * 86'400 + hour * 3600 + minute * 60;
  return std::to_string(secs * 1000);
}

TEST(UpstoxMasterRows, FieldRules) {
  // Adds members after the key: an extra of "lot_size":0 gives
  // {"instrument_key":"NSE_EQ|K","lot_size":0}, and an empty extra adds no comma.
  const auto key = [](std::string extra) {
    return R"({"instrument_key":"NSE_EQ|K")" + (extra.empty() ? "" : "," + extra) + "}";
  };
  struct Case {
    std::string label, json;
    std::function<void(InstrumentRecord&)> change;  // from eq_row("NSE_EQ|K"); null: dropped
  };
  // Optional fields that cannot be used mostly fall back to a default or to absent, but an expiry
  // that is given and cannot be read drops the row. The huge lot size is 2^32, one more than 32
  // bits hold, so it becomes 4294967295.
  const Case cases[] = {
      {"only a key", R"({"instrument_key":" NSE_EQ|K "})", [](auto&) {}},
      {"texts trimmed, empty ones absent",
       key(R"("trading_symbol":" RELIANCE ","name":"  ","segment":"BSE_EQ","instrument_type":"")"),
       [](auto& r) { r.broker_symbol = r.amibroker_symbol = r.name = "RELIANCE"; r.exchange = "BSE_EQ"; }},
      {"expiry on the cut-off day stays", key(R"("expiry":"2026-12-18")"),
       [](auto& r) { r.expiry = "2026-12-18"; }},
      {"expiry the day before is dropped", key(R"("expiry":"2026-12-17")"), nullptr},
      {"expiry in another form", key(R"("expiry":"25-Dec-2026")"), [](auto& r) { r.expiry = "2026-12-25"; }},
      {"unreadable expiry text drops", key(R"("expiry":"soon")"), nullptr},
      {"blank expiry text is none", key(R"("expiry":"   ")"), [](auto&) {}},
      {"expiry 0 is none", key(R"("expiry":0)"), [](auto&) {}},
      {"negative expiry is none", key(R"("expiry":-5)"), [](auto&) {}},
      {"expiry of another kind is none", key(R"("expiry":true)"), [](auto&) {}},
      {"expiry millis at 18:30 UTC is the next India date",
       key(R"("expiry":)" + expiry_millis_of({2026, 12, 30}, 18, 30)), [](auto& r) { r.expiry = "2026-12-31"; }},
      {"fractional millis are rounded",
       key(R"("expiry":)" + expiry_millis_of({2026, 12, 30}, 18, 29) + ".5"), [](auto& r) { r.expiry = "2026-12-30"; }},
      {"millis beyond the calendar drop", key(R"("expiry":1e30)"), nullptr},
      {"millis beyond 64 bits drop", key(R"("expiry":18446744073709551615)"), nullptr},
      {"lot size text gives 1", key(R"("lot_size":"75")"), [](auto&) {}},
      {"lot size 0 gives 1", key(R"("lot_size":0)"), [](auto&) {}},
      {"lot size fraction is cut", key(R"("lot_size":75.9)"), [](auto& r) { r.lot_size = 75; }},
      {"negative lot size gives 1", key(R"("lot_size":-5)"), [](auto&) {}},
      {"huge lot size saturates", key(R"("lot_size":4294967296)"), [](auto& r) { r.lot_size = 4294967295u; }},
      {"tick size 0 stays", key(R"("tick_size":0)"), [](auto& r) { r.tick_size = 0; }},
      {"negative tick size stays", key(R"("tick_size":-1)"), [](auto& r) { r.tick_size = -1; }},
      {"tick size text is the default", key(R"("tick_size":"0.1")"), [](auto&) {}},
      {"strike text with spaces", key(R"("strike_price":" 24500.5 ")"), [](auto& r) { r.strike = 24500.5; }},
      {"strike number", key(R"("strike_price":100)"), [](auto& r) { r.strike = 100; }},
      {"strike 0 is none", key(R"("strike_price":0)"), [](auto&) {}},
      {"negative strike is none", key(R"("strike_price":-50.5)"), [](auto&) {}},
      {"strike text not a number", key(R"("strike_price":"abc")"), [](auto&) {}},
      {"strike infinite is none", key(R"("strike_price":"inf")"), [](auto&) {}},
      {"missing key drops", R"({"name":"X"})", nullptr},
      {"null key drops", R"({"instrument_key":null})", nullptr},
      {"blank key drops", R"({"instrument_key":" \t"})", nullptr},
      {"positional form", R"(["NSE_EQ|K", null, "RELIANCE"])",
       [](auto& r) { r.broker_symbol = r.amibroker_symbol = r.name = "RELIANCE"; }},
      {"positional, all nine",
       R"(["NSE_EQ|K","2026-12-31","NIFTY26DEC24000CE","NIFTY","NSE_FO","CE",75,0.05,24000])",
       [](auto& r) {
         // The positions are key, expiry, trading symbol, name, segment, instrument type, lot
         // size, tick size and strike. The tick size 0.05 equals the default, so it needs no
         // change here.
         r.expiry = "2026-12-31";
         r.broker_symbol = r.amibroker_symbol = "NIFTY26DEC24000CE";
         r.name = "NIFTY";
         r.exchange = "NSE_FO";
         r.instrument_type = "CE";
         r.lot_size = 75;
         r.strike = 24000;
       }},
      {"unknown members skipped, nested values of any-value fields absent",
       key(R"("extra":{"name":[1,{"name":2}]},"lot_size":[5],"tick_size":{"a":1},"strike_price":null)"),
       [](auto&) {}},
  };
  for (const auto& c : cases) {
    const auto got = convert(c.json);
    if (!c.change) {
      EXPECT_EQ(got, std::nullopt) << c.label;
      // Skips the rest because calling an empty std::function would throw.
      continue;
    }
    InstrumentRecord want = eq_row("NSE_EQ|K");
    c.change(want);
    ASSERT_TRUE(got) << c.label;
    // Comparing the whole record also catches a field that changed without being named in the
    // case.
    EXPECT_EQ(*got, want) << c.label;
  }
}

TEST(UpstoxMasterReader, DocumentErrors) {
  struct Case {
    std::string label, json, error;  // error: a prefix of the text
  } cases[] = {
      {"duplicate key", R"([{"instrument_key":"A","name":"x","name":"y"}])", "duplicate field `name`"},
      {"duplicate null key", R"([{"expiry":null,"expiry":null}])", "duplicate field `expiry`"},
      {"text field holding a number", R"([{"instrument_key":5}])", "invalid type: integer `5`, expected a string"},
      {"text field holding an object", R"([{"name":{}}])", "invalid type: map, expected a string"},
      {"text field holding a boolean", R"([["A",null,true]])", "invalid type: boolean `true`, expected a string"},
      {"element neither object nor array", R"([{"instrument_key":"A"}, 7])", "invalid type: integer `7`, expected struct"},
      {"more than nine elements", R"([["A",null,null,null,null,null,null,null,null,null]])", "invalid length 10"},
      {"not an array", R"({"instrument_key":"A"})", "invalid type: map, expected a sequence"},
      {"a bare string", R"("x")", "invalid type: string \"x\", expected a sequence"},
      {"trailing text", R"([] x)", "[json.exception.parse_error"},
      {"broken JSON", R"([{"instrument_key":"A"})", "[json.exception.parse_error"},
      {"one byte", "[", "[json.exception.parse_error"},
  };
  for (const auto& c : cases) {
    const auto got = read_upstox_master_entries(c.json);
    ASSERT_FALSE(got) << c.label;
    // Only the start is compared, since the JSON library's messages go on with a position and
    // details.
    EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << c.label << ": " << got.error();
  }
  // An empty array is valid for the reader. The error about 0 active instruments comes from the
  // parse functions, which are tested further down.
  const auto spaced = read_upstox_master_entries(" [ ] \n");
  ASSERT_TRUE(spaced) << spaced.error();
  EXPECT_TRUE(spaced->empty());
}

// Each row also carries exchange_token and freeze_quantity, which are not among the nine fields,
// so the reader has to skip them throughout a long document.
std::string generated_master(int rows) {
  std::string json = "[";
  for (int i = 0; i < rows; ++i) {
    if (i) json += ",\n";
    json += R"({"instrument_key":"NSE_EQ|ISIN)" + std::to_string(i) +
            R"(","trading_symbol":"SYM)" + std::to_string(i) +
            R"(","segment":"NSE_EQ","instrument_type":"EQ","lot_size":1,"tick_size":0.05,"exchange_token":")" +
            std::to_string(i) + R"(","freeze_quantity":100000.0})";
  }
  return json + "]";
}

TEST(UpstoxMasterReader, GzipFilesAndPlainBodiesReadAlike) {
  const std::string json = generated_master(3000);  // several inflate and file buffers long
  const auto plain = parse_upstox_scrip_master_bytes(json, 0, kCutoff);
  ASSERT_TRUE(plain) << plain.error();
  // The 3000 equities plus the five fixed indices, none of which appear in the generated text.
  EXPECT_EQ(plain->size(), 3005u);

  const auto zipped = parse_upstox_scrip_master_bytes(test::gzip(json), 0, kCutoff);
  ASSERT_TRUE(zipped) << zipped.error();
  // The same function takes both forms, so it must tell gzip from plain JSON by the bytes
  // themselves.
  EXPECT_EQ(*zipped, *plain);

  std::istringstream stream(json);
  const auto from_stream = parse_upstox_scrip_master(stream, 0, kCutoff);
  ASSERT_TRUE(from_stream) << from_stream.error();
  EXPECT_EQ(*from_stream, *plain);

  // Two gzip members, as `cat a.gz b.gz` makes them.
  const std::string half = json.substr(0, json.size() / 2);
  // The cut falls inside the document, so neither half is valid JSON alone. Reading must go on
  // past the end of the first member and join the output of both.
  const auto members = parse_upstox_scrip_master_bytes(
      test::gzip(half) + test::gzip(json.substr(half.size())), 0, kCutoff);
  ASSERT_TRUE(members) << members.error();
  EXPECT_EQ(*members, *plain);
}

TEST(UpstoxMasterReader, BrokenGzipFails) {
  const std::string zipped = test::gzip(generated_master(200));
  std::string corrupt = zipped;
  // XOR with a non-zero value is certain to change the byte, here in the middle of the compressed
  // data.
  corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x5A);
  std::string bad_crc = zipped;
  // A gzip member ends with a 4-byte CRC and then a 4-byte length, so the sixth byte from the end
  // belongs to the CRC. The data still inflates, and only the checksum shows the damage.
  bad_crc[bad_crc.size() - 6] = static_cast<char>(bad_crc[bad_crc.size() - 6] ^ 0x01);
  // The bodies are cut in the middle, cut just before the final length, damaged in the data,
  // damaged in the checksum, and reduced to the two bytes that mark gzip.
  const std::string cases[] = {zipped.substr(0, zipped.size() / 2), zipped.substr(0, zipped.size() - 4),
                               corrupt, bad_crc, std::string("\x1F\x8B", 2)};
  for (const auto& body : cases) {
    const auto got = parse_upstox_scrip_master_bytes(body, 0, kCutoff);
    ASSERT_FALSE(got) << body.size();
    // The message must mention gzip, so that a damaged file is not reported as mere broken JSON.
    EXPECT_NE(got.error().find("gzip"), std::string::npos) << got.error();
  }
}

TEST(UpstoxMasterAssembly, GroupsFixedIndicesAndLimits) {
  const std::string master = R"([
    {"instrument_key":"NSE_FO|1","segment":"NSE_FO","instrument_type":"FUT","expiry":"2026-12-31"},
    {"instrument_key":"NSE_EQ|A","segment":"NSE_EQ"},
    {"instrument_key":"NSE_INDEX|Nifty 50","trading_symbol":"NIFTY","segment":"NSE_INDEX","instrument_type":"INDEX"},
    {"instrument_key":"NSE_EQ|IDX","segment":"NSE_EQ","instrument_type":"INDEX"},
    {"instrument_key":"nse|low","segment":"nse_eq"},
    {"instrument_key":"NSE_FO|old","segment":"NSE_FO","expiry":"2020-01-01"}
  ])";
  const auto rows = parse_upstox_scrip_master_bytes(master, 0, kCutoff);
  ASSERT_TRUE(rows) << rows.error();
  std::vector<std::string> tokens;
  for (const auto& r : *rows) tokens.push_back(r.broker_token);
  // Indices come first: those from the master in its order, then the fixed ones it lacks, so Nifty
  // 50 is not repeated. NSE equities, NSE_FO rows and the rest follow. The lower-case segment
  // nse_eq does not count as NSE_EQ, and the expired row is gone.
  EXPECT_EQ(tokens, (std::vector<std::string>{"NSE_INDEX|Nifty 50", "NSE_EQ|IDX", "NSE_INDEX|Nifty Bank",
                                              "NSE_INDEX|Nifty Fin Service", "NSE_INDEX|India VIX",
                                              "BSE_INDEX|SENSEX", "NSE_EQ|A", "NSE_FO|1", "nse|low"}));
  EXPECT_EQ((*rows)[0].lot_size, 1u);
  // Nifty Bank is not in the master, so the row is the table's second entry unchanged.
  EXPECT_EQ((*rows)[2], upstox_index_table()[1]);

  const auto limited = parse_upstox_scrip_master_bytes(master, 3, kCutoff);
  ASSERT_TRUE(limited) << limited.error();
  ASSERT_EQ(limited->size(), 3u);
  // The limit applies after ordering: the future that opens the master is left out, while a fixed
  // index takes the third place.
  EXPECT_EQ((*limited)[2].broker_token, "NSE_INDEX|Nifty Bank");

  // The fixed indices do not count as active instruments, so a master without a usable row is an
  // error and not a list of five.
  for (const char* empty : {"[]", R"([{"instrument_key":"A","expiry":"2001-01-01"}])"}) {
    const auto none = parse_upstox_scrip_master_bytes(empty, 0, kCutoff);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Upstox Scrip Master contained 0 active instruments");
  }
}

TEST(UpstoxMasterAssembly, IndexTable) {
  const auto table = upstox_index_table();
  ASSERT_EQ(table.size(), 5u);
  // The order of the table is checked as well, because missing indices are added to the result in
  // that order.
  EXPECT_EQ(table[3].broker_token, "NSE_INDEX|India VIX");
  EXPECT_EQ(table[3].broker_symbol, "INDIA VIX");
  EXPECT_EQ(table[3].amibroker_symbol, "INDIA VIX");
  EXPECT_EQ(table[4].exchange, "BSE_INDEX");
  for (const auto& r : table) {
    EXPECT_EQ(r.instrument_type, "INDEX");
    EXPECT_EQ(r.broker_type, BrokerType::upstox);
    EXPECT_EQ(r.lot_size, 1u);
    EXPECT_DOUBLE_EQ(r.tick_size, 0.05);
    // Expiry and strike are optional, and an index must have neither.
    EXPECT_FALSE(r.expiry || r.strike);
  }
}

}  // namespace
}  // namespace tarvine
