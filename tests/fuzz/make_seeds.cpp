// Writes the seed inputs of the fuzz targets that read binary frames or
// framed inputs, built with the same fixture helpers the broker tests use,
// plus the fixture files of tests/data wrapped in the targets' input form.
//
//   make_seeds <tests/data> <output folder>     (one folder per target)

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/brokers/kotak/kotak_scrip_master.h"
#include "tests/brokers_dhan/dhan_packets.h"
#include "tests/brokers_fyers/hsm_frames.h"
#include "tests/brokers_kotak/sfeed_frames.h"
#include "tests/brokers_upstox/pb.h"
#include "tests/brokers_zerodha/kite_packets.h"

namespace fs = std::filesystem;
using namespace tarvine::test;

namespace {

// Builds sample messages in memory, or reads them from fixture files, and stores each as one seed
// under the output root held here. main sets this root before it calls the builders, which all end
// in write(), where it is joined with the target's folder. The bytes must match what each target
// expects: length-framed messages for Dhan and FYERS, a reply line before the frame for Kotak, a
// selector byte before an instrument master.
fs::path g_out;

// The folder is made on demand and an existing seed of that name is overwritten; binary mode keeps
// newline bytes unchanged.
void write(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path dir = g_out / target;
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

// Stream buffer iterators copy the raw bytes, whitespace included. A file that cannot be opened
// gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The framing of fuzz_input.h's framed().
std::string framed(const std::vector<std::string>& messages) {
  std::string out;
  for (const auto& m : messages) {
    // The low byte goes first: a message of 300 bytes starts with 0x2C 0x01. Two bytes hold
    // lengths up to 65535, so a longer message would be framed wrongly.
    out += static_cast<char>(m.size() & 0xFF);
    out += static_cast<char>(m.size() >> 8);
    out += m;
  }
  return out;
}

std::string bytes_of(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

void kite() {
  // 256265: an index (segment 9); 408065: an equity; 1 << 8 | 3: currency.
  KitePacket ltp(8, 408065, 250050);
  KitePacket quote(44, 408065, 250050);
  quote.put(8, 5).put(16, 100000).put(28, 249000).put(32, 251000).put(36, 248000).put(40, 249500);
  KitePacket full(184, 408065, 250050);
  // The full packet repeats the quote's fields at the same offsets and then adds its own from 48
  // on.
  full.put(8, 5).put(16, 100000).put(28, 249000).put(32, 251000).put(36, 248000).put(40, 249500);
  full.put(48, 77).put(60, 1766030000).put(68, 250000).put(128, 250100);
  KitePacket index(32, 256265, 2400010);
  index.put(8, 2410000).put(12, 2390000).put(16, 2395000).put(20, 2398000).put(28, 1766030000);
  // The segment is the token's low byte: (1 << 8) | 3 = 259 leaves 3, just as 256265 leaves 9.
  KitePacket currency(28, (1u << 8) | 3, 834512345);
  write("kite_ticks", "ltp", bytes_of(kite_frame({ltp})));
  write("kite_ticks", "quote_full", bytes_of(kite_frame({quote, full})));
  write("kite_ticks", "index_currency", bytes_of(kite_frame({index, currency})));
  // The header announces 3 packets but only one follows, so the decoder has to stop at the end of
  // the frame.
  write("kite_ticks", "count_lies", bytes_of(kite_frame({ltp}, 3)));
}

void dhan() {
  write("dhan_packet", "ticker_quote_full",
        framed({bytes_of(dhan_ticker(1, 2885, 2950.5f).bytes()),
                bytes_of(dhan_quote(1, 2885, 2950.5f, 12, 100000, 2900, 2940, 2960, 2890).bytes()),
                bytes_of(dhan_full(2, 49081, 101.5f, 75, 5000, 42, 100, 99, 103, 98).bytes())}));
  // The fuzz target's symbol map holds 13 but not 10093, so this seed carries both an unknown and
  // a known instrument.
  write("dhan_packet", "currency_index",
        framed({bytes_of(dhan_ticker(3, 10093, 83.4525f).bytes()),
                bytes_of(dhan_ticker(0, 13, 24000.1f).bytes())}));
  // The disconnect packet: code 50 and a reason.
  write("dhan_packet", "disconnect", framed({bytes_of(DhanPacket(50, 10, 0, 0).u16(8, 805).bytes())}));
}

void fyers() {
  const std::string snap = snapshot(1, "sf|nse_cm|2885", values_with_ltp(295050), 100, 2);
  const std::string index = snapshot(2, "if|nse_cm|Nifty 50", values_with_ltp(2400010, 6), 100, 2);
  // Order matters: the reply comes first because the target passes its interval on to the later
  // frames, and the snapshots come before the updates, which name their topics only by the numbers
  // 1 and 2.
  write("fyers_hsm", "acked",
        framed({auth_reply(5), data_frame(1, 2, {snap, index}),
                data_frame(2, 2, {update(1, values_with_ltp(295100)), last_price(2, 2400500)})}));
  write("fyers_hsm", "unacked",
        framed({auth_reply(0), unnumbered_data_frame(1, {snap}),
                unnumbered_data_frame(1, {last_price(1, kNoValue)})}));
  write("fyers_hsm", "wide_interval", framed({auth_reply_with(2, 8, 7), data_frame(9, 1, {snap})}));
}

void upstox() {
  Pb ltpc_frame;
  ltpc_frame.varint(1, 1).message(2, entry("NSE_EQ|INE002A01018", ltpc_feed(2950.5, 2940)));
  write("upstox_binary", "ltpc", ltpc_frame.str());
  Pb ohlc_list;
  ohlc_list.message(1, ohlc("1d", 2900, 2960, 2890, 2950.5, 100000)).message(1, ohlc("I1", 2950, 2951, 2949, 2950.5));
  Pb market_frame;
  market_frame.varint(1, 1).message(2, entry("NSE_FO|49081", market_feed(ltpc(101.5, 99), ohlc_list, 5000, 42.0)));
  write("upstox_binary", "market_full", market_frame.str());
  Pb index_full;
  // Nested messages are built from the inside out, since each is embedded as finished bytes:
  // prices into index_full, that into full, that into feed.
  index_full.message(1, ltpc(24000.1, 23950));
  Pb full;
  full.message(2, index_full);
  Pb feed;
  feed.message(2, full);
  Pb index_frame;
  // Field 2 repeats, so one frame carries two instruments.
  index_frame.message(2, entry("NSE_INDEX|Nifty 50", feed)).message(2, entry("NSE_EQ|A", ltpc_feed(1, 1)));
  write("upstox_binary", "index_and_two", index_frame.str());
}

void kotak() {
  const std::string reply = R"({"code":1117,"exchanges":[{"name":"nse_cm","divider":100},{"name":"cde_fo","divider":10000000}]})";
  // A quote record's payload: 45 bytes, the close as a plain number at 41.
  Payload quote(45);
  quote.put<std::uint32_t>(0, 2885).put<std::int64_t>(4, 295050).put<std::uint32_t>(12, 25);
  quote.put<std::int64_t>(16, 1766030000).put<std::uint32_t>(24, 123456);
  quote.put<std::int32_t>(28, 290000).put<std::int32_t>(32, 296000).put<std::int32_t>(36, 289000);
  // Four bytes from offset 41 fill 41 to 44, exactly the end of the 45-byte payload.
  quote.put<std::uint32_t>(41, 2940);
  write("kotak_sfeed", "index_quote_full",
        reply + "\n" + index_record(1, 26000, 2400010, 1766030000) + sfeed_record(7208, 1, 1, quote) +
            full_record(2, 2, 49081, 10150, 1766030000, 0));
  write("kotak_sfeed", "currency_full", reply + "\n" + full_record(3, 4, 1001, 834512345, 0, 1766030000));
  // With no session reply in the seed, there are no dividers for the target to take from one.
  write("kotak_sfeed", "no_session", index_record(7, 1, 8345, 0));
}

// The fixture files, each with the leading byte its target reads first.
void fixture_files(const fs::path& data) {
  const std::string cache = read_file(data / "symbols/masters_sample.json");
  write("master_cache", "sample_whole", std::string(1, '\xFE') + cache);
  write("master_cache", "sample_pieces_normalized", std::string(1, '\x0B') + cache);
  write("config_load", "golden_input.json", read_file(data / "config/golden_input.json"));
  write("config_load", "golden_expected.json", read_file(data / "config/golden_expected.json"));
  // The numbers are the case labels of the switch in broker_masters_fuzz.cpp and must change with
  // them, or a file would reach another broker's reader. Kotak's 5 is handled below because it
  // needs a second byte.
  const std::vector<std::pair<char, fs::path>> masters = {
      {0, "dhan/scrip_master_small.csv"}, {1, "fyers/NSE_CM_sym_master.json"},
      {3, "zerodha/instruments.csv"},     {4, "aliceblue/NSE.csv"},
      {4, "aliceblue/NFO.csv"},           {6, "mstock/scrip_master.json"}};
  for (const auto& [selector, file] : masters) {
    // The folder name goes into the seed's name, as in aliceblue_NSE.csv, so equal file names from
    // two brokers cannot collide.
    write("broker_masters", file.parent_path().string() + "_" + file.filename().string(),
          std::string(1, selector) + read_file(data / file));
  }
  const auto kotak_files = tarvine::kotak_segment_files();
  for (const auto& entry : fs::directory_iterator(data / "kotak/transformed")) {
    // Kotak's selector is followed by the index of the segment's file.
    const std::string segment = entry.path().stem().string();
    for (std::size_t i = 0; i < kotak_files.size(); ++i) {
      if (kotak_files[i].segment != segment) continue;
      // The target takes the second byte modulo the number of files; i is below that number, so it
      // selects this same file again. A fixture whose name matches no segment writes no seed.
      write("broker_masters", "kotak_" + entry.path().filename().string(),
            std::string(1, 5) + std::string(1, static_cast<char>(i)) + read_file(entry.path()));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_seeds <tests/data> <output folder>\n";
    return 2;
  }
  g_out = argv[2];
  kite();
  dhan();
  fyers();
  upstox();
  kotak();
  fixture_files(argv[1]);
  return 0;
}
