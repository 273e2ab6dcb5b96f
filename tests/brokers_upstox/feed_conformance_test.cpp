// Our V3 decoder against the broker's own client (upstox-js-sdk) on a few
// thousand seeded random frames: every field of every tick must agree with
// the client's decoded message, except for the intended differences below.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "core/brokers/upstox/feed_decoder.h"
#include "core/platform/process_runner.h"
#include "tests/broker_clients/client_runner.h"
#include "tests/brokers_upstox/conformance_frames.h"

namespace tarvine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The size matters beyond coverage: the report at the end of the test fails on a row of
// kDifferences that no frame hit, so a much smaller count could fail the run with the decoder
// unchanged.
constexpr std::size_t kFrames = 3000;
// One fixed receipt time goes to the decoder and to the expected ticks alike, so the wall clock
// has no part in the comparison.
constexpr std::int64_t kNow = 1'766'030'000;

// Every way our ticks differ from the client's decoded message, on purpose.
enum Difference : std::size_t {
  // These values index Tally directly, so they start at 0 and run without gaps.
  kEmptyKey,
  kNoUsablePrice,
  kFourDecimals,
  kCloseFallback,
  kOhlcFallback,
  kNegativeCount,
  kWholeOpenInterest,
  kNoBidAsk,
  kCutFrame,
  kEntryWithoutFeed,
  kMalformedEntry,
  // Sizes Tally and must stay last: an enumerator placed after it would index past the array.
  kDifferenceCount,
};

// One row of the printed report. `id` picks the tally cell, so the table need not follow the order
// of the enum.
struct IntendedDifference {
  Difference id;
  std::string_view what;
  std::string_view reason;
};

// A row here needs a matching `++tally[...]` in Expectation or in the test body; without one its
// count stays 0 and the test fails.
constexpr IntendedDifference kDifferences[] = {
    {kEmptyKey, "an entry with an empty or missing key gives no tick (the client files it under \"\")",
     "no instrument to give the tick to"},
    {kNoUsablePrice,
     "no tick when the last price is absent, not above 0, NaN, infinite, 10,000,000 or more, or rounds to 0",
     "proto3 leaves an unknown price out as 0; a tick needs a real trade price"},
    {kFourDecimals, "prices are rounded to 4 decimals", "the finest Indian tick is 0.0025; the bar store keeps 4"},
    {kCloseFallback, "a close that is not a usable price becomes the last price",
     "AmiBroker needs a close; the last price is the best one we have"},
    {kOhlcFallback, "open, high and low come from the \"1d\" OHLC entry, each missing one from the last price",
     "a tick always carries a full quotation"},
    {kNegativeCount, "negative quantities and volumes are 0", "counts are unsigned in a tick"},
    {kWholeOpenInterest, "open interest, a double on the wire, becomes its nearest whole count (NaN, <= 0: 0)",
     "open interest is a number of contracts"},
    {kNoBidAsk, "bid and ask are 0 although the depth is on the wire", "the live feed sends no bid or ask to AmiBroker"},
    {kCutFrame, "a frame cut short: the client rejects it whole, we keep the entries wholly before the cut",
     "every entry is framed by its own length; the earlier ones are sound"},
    {kEntryWithoutFeed, "an entry without a feed: the client's conversion throws on the whole frame, we skip the entry",
     "one empty entry must not cost the frame's other ticks"},
    {kMalformedEntry, "a malformed entry: the client rejects the whole frame, we skip the entry and keep the others",
     "the entry's length is sound, so the entries around it are too"},
};
// A difference added to the enum without a row, or a row without an enumerator, stops the build
// here.
static_assert(std::size(kDifferences) == kDifferenceCount);

using Tally = std::array<std::size_t, kDifferenceCount>;

// The keys are listed in bar form only, so a key written with a colon finds its host only through
// the second lookup in expected_symbol.
const UpstoxKeyHosts& hosts() {
  static const UpstoxKeyHosts h{{"NSE_EQ|INE002A01018", "RELIANCE"},
                                {"NSE_INDEX|Nifty 50", "NIFTY-I"},
                                {"NSE_EQ|INE009A01021", "INFY"}};
  return h;
}

// Looks the key up as it is, then with each colon turned into a bar. "NSE_INDEX:Nifty 50" misses
// at first, becomes "NSE_INDEX|Nifty 50" and gives "NIFTY-I".
std::string expected_symbol(const std::string& key) {
  if (auto it = hosts().find(key); it != hosts().end()) return it->second;
  std::string barred = key;
  for (char& c : barred) {
    if (c == ':') c = '|';
  }
  if (auto it = hosts().find(barred); it != hosts().end()) return it->second;
  // An unmapped key is its own symbol in its original spelling, so a colon stays a colon.
  return key;
}

// Takes and returns null so that lookups can be chained: a level missing anywhere in
// member(member(x, "a"), "b") ends as null instead of throwing. The pointer leads into the
// caller's document and is good only while that document lives.
const json* member(const json* object, const char* name) {
  if (!object || !object->is_object()) return nullptr;
  const auto it = object->find(name);
  return it == object->end() ? nullptr : &*it;
}

// The client writes doubles as JSON numbers, non-finite ones as text.
double sdk_double(const json* v) {
  // An absent field counts as 0, the proto3 default, so a price left out and a price of 0 take the
  // same path from here on.
  if (!v) return 0.0;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (s == "Infinity") return std::numeric_limits<double>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  }
  // Any other shape means the client's output is not what this test understands. The failure is
  // recorded and the run goes on with 0.
  ADD_FAILURE() << "not a double from the client: " << v->dump();
  return 0.0;
}

// ... and 64-bit integers as decimal text.
std::int64_t sdk_int64(const json* v) {
  if (!v) return 0;
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The whole text must be used up: trailing characters, or a number outside the int64 range,
    // end in the failure below instead of a partial value.
    if (ec == std::errc() && end == s.data() + s.size()) return n;
  }
  ADD_FAILURE() << "not an int64 from the client: " << v->dump();
  return 0;
}

// Works out the expected tick from the client's message without calling the decoder. The tally is
// a reference because a new Expectation is made for each frame while the counts must add up over
// the run. The methods count as they convert, so calling one twice for a field would count it
// twice.
struct Expectation {
  Tally& tally;

  std::optional<double> price(double v) {
    // Written as a negated range so that NaN, which fails both comparisons, is turned away
    // together with 0, negatives, infinity and the ceiling itself.
    if (!(v > 0.0 && v < 10'000'000.0)) return std::nullopt;
    // 250.12346 becomes 2501234.6, rounds to 2501235 and comes back as 250.1235.
    const double rounded = std::round(v * 10'000.0) / 10'000.0;
    // A small positive value can still vanish: 0.00004 scales to 0.4 and rounds to 0, which is no
    // price.
    if (rounded <= 0.0) return std::nullopt;
    if (rounded != v) ++tally[kFourDecimals];
    return rounded;
  }
  // `row` names the difference to count when `v` is unusable. Callers pass the last price as
  // fallback, which has already been through price() and so is rounded and in range.
  double price_or(double v, double fallback, Difference row) {
    if (auto p = price(v)) return *p;
    ++tally[row];
    return fallback;
  }
  std::uint64_t count(std::int64_t v) {
    if (v >= 0) return static_cast<std::uint64_t>(v);
    ++tally[kNegativeCount];
    return 0;
  }
  std::uint64_t whole(double v) {
    // The literal is 2^64, the first double that does not fit the result; the cast is undefined
    // from there on, so the range is tested first. Whole values in range are no difference and are
    // not counted.
    if (v == std::floor(v) && v >= 0.0 && v < 18'446'744'073'709'551'616.0) return static_cast<std::uint64_t>(v);
    ++tally[kWholeOpenInterest];
    // NaN and negative values both fail this comparison and become 0.
    if (!(v > 0.0)) return 0;
    // Halves go away from zero, so 1234.5 gives 1235. Infinity also gets this far and is caught by
    // the limit on the next line.
    const double r = std::round(v);
    return r >= 18'446'744'073'709'551'616.0 ? std::numeric_limits<std::uint64_t>::max()
                                              : static_cast<std::uint64_t>(r);
  }

  // The tick the client's decoded Feed calls for.
  std::optional<LiveTick> tick(const std::string& key, const json& feed, bool has_depth,
                               const ist::TimeTexts& received) {
    // Checked before the price, so an entry that has neither key nor usable price is counted once,
    // as an empty key.
    if (key.empty()) {
      ++tally[kEmptyKey];
      return std::nullopt;
    }
    // The pointers stay null for a feed kind that lacks the part, and the lookups below then read
    // 0 from them.
    const json* record = nullptr;
    const json* ohlc = nullptr;
    const json* day_figures = nullptr;  // where vtt and oi sit
    if (const json* ltpc = member(&feed, "ltpc")) {
      record = ltpc;
    } else if (const json* full = member(&feed, "fullFeed")) {
      if (const json* market = member(full, "marketFF")) {
        record = member(market, "ltpc");
        ohlc = member(member(market, "marketOHLC"), "ohlc");
        day_figures = market;
      } else if (const json* index = member(full, "indexFF")) {
        // An index feed has a price record and OHLC but sets no day_figures, so its tick keeps the
        // default volume and open interest.
        record = member(index, "ltpc");
        ohlc = member(member(index, "marketOHLC"), "ohlc");
      }
    } else if (const json* first = member(&feed, "firstLevelWithGreeks")) {
      record = member(first, "ltpc");
      day_figures = first;
    }
    // A feed with no price record arrives here as 0 and is dropped. This must come before the
    // other prices, which need *last as their fallback.
    const auto last = price(sdk_double(member(record, "ltp")));
    if (!last) {
      ++tally[kNoUsablePrice];
      return std::nullopt;
    }
    LiveTick t;
    t.broker_key = key;
    t.symbol = expected_symbol(key);
    t.time = received.time();
    t.date = received.date();
    t.source = "upstox_ws_v3";
    t.time_secs = received.secs();
    t.last_price = *last;
    t.last_qty = count(sdk_int64(member(record, "ltq")));
    t.close = price_or(sdk_double(member(record, "cp")), *last, kCloseFallback);
    const json* day = nullptr;
    if (ohlc && ohlc->is_array()) {
      // The loop does not stop at a match, so with several "1d" bars the last one counts.
      for (const auto& bar : *ohlc) {
        if (const json* interval = member(&bar, "interval"); interval && *interval == "1d") day = &bar;
      }
    }
    // With no "1d" bar, `day` is null and the three lines count kOhlcFallback three times for one
    // tick.
    t.open = price_or(sdk_double(member(day, "open")), *last, kOhlcFallback);
    t.high = price_or(sdk_double(member(day, "high")), *last, kOhlcFallback);
    t.low = price_or(sdk_double(member(day, "low")), *last, kOhlcFallback);
    if (day_figures) {
      t.volume = count(sdk_int64(member(day_figures, "vtt")));
      t.open_interest = whole(sdk_double(member(day_figures, "oi")));
    }
    // `t.bid` and `t.ask` are left untouched above, so the comparison requires the decoder to
    // leave them alone even when quotes were sent.
    if (has_depth) ++tally[kNoBidAsk];
    return t;
  }
};

// Frames hold arbitrary bytes, newlines among them; as hex each one fits on a single line of the
// input file. The loop variable is unsigned so that bytes from 0x80 up do not give a negative
// index.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Bytes outside printable ASCII as \xNN, so a message stays on one line.
std::string escaped(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // The backslash is escaped as well, so a \x in the output stands for a byte and not for text
    // that was in the key.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

std::string describe(const LiveTick& t) {
  std::ostringstream s;
  // 17 significant digits tell any two different doubles apart; with fewer, a mismatch in the last
  // bit would print as two equal ticks.
  s.precision(17);
  s << "{key=\"" << escaped(t.broker_key) << "\"" << " symbol=" << escaped(t.symbol) << " last=" << t.last_price
    << " qty=" << t.last_qty << " o=" << t.open << " h=" << t.high << " l=" << t.low << " c=" << t.close
    << " vol=" << t.volume << " oi=" << t.open_interest << " bid=" << t.bid << " ask=" << t.ask
    << " time=" << t.date << " " << t.time << " (" << t.time_secs << ") source=" << t.source << "}";
  return s.str();
}

std::string describe(const std::vector<LiveTick>& ticks) {
  std::string out;
  for (const auto& t : ticks) out += "\n    " + describe(t);
  return out.empty() ? " (none)" : out;
}



// Generates all frames first, has the client decode them in one process run, then decodes each
// with our decoder and compares tick lists.
TEST(UpstoxFeedConformance, DecoderAgreesWithTheBrokersClient) {
#ifdef _WIN32
  GTEST_SKIP() << test::kNoClientOnWindows;
#endif
  const fs::path node = TARVINE_NODE;
  const fs::path modules = TARVINE_BROKER_CLIENTS;
  const fs::path script = TARVINE_UPSTOX_SDK_SCRIPT;
  // A missing node or client package fails the test instead of skipping it, so a passing run means
  // the comparison took place.
  ASSERT_TRUE(fs::is_regular_file(node))
      << "node is needed to run the broker's client (found at configure time: \"" << node.string()
      << "\"); install it (scripts/bootstrap) and configure again";
  ASSERT_TRUE(fs::is_directory(modules / "upstox-js-sdk"))
      << "upstox-js-sdk is missing from " << modules.string() << "; scripts/bootstrap installs it";

  const std::uint32_t seed = test::conformance_seed();
  std::cout << "Upstox conformance seed " << seed << " (TARVINE_CONFORMANCE_SEED=" << seed << " repeats this run)\n";
  test::FrameGenerator generator(seed);
  std::vector<test::GeneratedFrame> frames;
  std::vector<std::string> lines;                // what the client decodes
  std::vector<std::size_t> line_of;              // each frame's line
  std::vector<std::optional<std::size_t>> refs;  // the line of its reference
  for (std::size_t i = 0; i < kFrames; ++i) {
    frames.push_back(generator.next());
    line_of.push_back(lines.size());
    lines.push_back(hex(frames.back().bytes));
    // Pushed for each frame, with or without a reference, to keep refs in step with frames.
    refs.emplace_back();
    if (frames.back().reference) {
      refs.back() = lines.size();
      lines.push_back(hex(*frames.back().reference));
    }
  }
  // The process id keeps test processes running at the same time from writing to one file.
  const fs::path input =
      fs::temp_directory_path() / ("tarvine-upstox-frames-" + std::to_string(::getpid()) + "-" + std::to_string(seed));
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    for (const auto& line : lines) out << line << "\n";
    ASSERT_TRUE(out.good()) << "cannot write " << input;
  }
  const auto run = run_process(node, {script.string(), modules.string(), input.string()});
  // Removed before the assertions, which leave the test at once on failure.
  fs::remove(input);
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(run->exit_code, 0) << run->standard_output.substr(0, 2000);
  std::vector<json> decoded;
  {
    std::istringstream in(run->standard_output);
    for (std::string line; std::getline(in, line);) decoded.push_back(json::parse(line));
  }
  // Answers are matched to frames by position alone, so one line too many or too few would pair
  // frames with the wrong answers.
  ASSERT_EQ(decoded.size(), lines.size()) << run->standard_output.substr(0, 2000);

  ist::TimeTexts received;
  received.update(kNow);
  Tally tally{};
  std::size_t entries = 0, ticks = 0, mismatches = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& frame = frames[i];
    // An exactly sized heap copy: a read past the frame leaves the allocation.
    const std::vector<std::uint8_t> bytes(frame.bytes.begin(), frame.bytes.end());
    const auto got = decode_upstox_feed(bytes, hosts(), received);

    const json* client = &decoded[line_of[i]];
    bool used_reference = false;
    if (!client->contains("ok")) {
      // The generator supplies a reference where it expects the client to fail. A rejection
      // without one means a frame thought sound was not.
      ASSERT_TRUE(refs[i].has_value()) << "seed " << seed << ", frame " << i
                                       << ": the client rejected a sound frame: " << client->dump()
                                       << "\n  frame " << hex(frame.bytes);
      client = &decoded[*refs[i]];
      ASSERT_TRUE(client->contains("ok")) << "seed " << seed << ", frame " << i
                                          << ": the client rejected the reference: " << client->dump();
      used_reference = true;
      // Counted only when the client refused the cut frame; a cut that it can still read is no
      // difference.
      if (frame.truncated) ++tally[kCutFrame];
    }
    const json* feeds = member(member(client, "ok"), "feeds");

    std::vector<LiveTick> want;
    Expectation expect{tally};
    for (const auto& entry : frame.entries) {
      // `end` is just past the entry, so an entry ending exactly at the cut is whole and stays.
      // Entries are in frame order, so the first one beyond the cut ends the list.
      if (frame.truncated && entry.end > frame.cut) break;
      ++entries;
      // Such an entry must give no tick whatever the client made of it; it is tallied only if the
      // client refused the frame because of damage.
      if (entry.without_feed || entry.malformed) {
        if (used_reference) ++tally[entry.without_feed ? kEntryWithoutFeed : kMalformedEntry];
        continue;
      }
      const json* feed = member(feeds, entry.key_text.c_str());
      if (!feed) {
        ADD_FAILURE() << "seed " << seed << ", frame " << i << ": the client has no entry \""
                      << escaped(entry.key_text) << "\": " << client->dump();
        continue;
      }
      if (auto t = expect.tick(entry.key_text, *feed, entry.has_depth, received)) want.push_back(std::move(*t));
    }
    ticks += got.size();
    // Compares the lists whole, so an extra, missing or reordered tick is a mismatch too.
    if (got != want) {
      // Only the first differing frame is printed in full; later ones just raise the count, which
      // keeps one fault from flooding the log.
      if (mismatches++ == 0) {
        ADD_FAILURE() << "seed " << seed << " (TARVINE_CONFORMANCE_SEED=" << seed << "), frame " << i
                      << " differs from the broker's client\n  frame " << hex(frame.bytes)
                      << "\n  client " << client->dump() << "\n  want" << describe(want) << "\n  got"
                      << describe(got);
      }
    }
  }
  EXPECT_EQ(mismatches, 0u) << "frames that differ (the first one is shown above)";

  std::cout << "Upstox: " << frames.size() << " frames compared (" << entries << " entries, " << ticks
            << " ticks), seed " << seed << "\n";
  for (const auto& d : kDifferences) {
    std::cout << "  " << tally[d.id] << " x " << d.what << " -- " << d.reason << "\n";
    // A row the frames never exercise would be a claim nothing checks.
    EXPECT_GT(tally[d.id], 0u) << "no generated frame showed: " << d.what << " (seed " << seed << ")";
  }
}

}  // namespace
}  // namespace tarvine
