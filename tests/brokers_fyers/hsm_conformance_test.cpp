// Generated FYERS HSM sessions (authentication reply, then data frames)
// decoded by our decoder and by the broker's own client (fyers-api-v3's data
// socket over a stand-in WebSocket), compared field by field. Every intended
// difference is one row of kDifferences.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/ist.h"
#include "core/brokers/fyers/hsm_decoder.h"
#include "core/brokers/fyers/hsm_messages.h"
#include "tests/broker_clients/client_runner.h"
#include "tests/brokers_fyers/hsm_frames.h"

namespace tarvine {
namespace {

using nlohmann::json;
using test::Bytes;
using test::kNoValue;

// Names for the cases where the two decoders may disagree. A recognised case adds to a count under
// its name, and a disagreement that fits none becomes a problem that fails the test.
enum class Difference {
  NoLastPrice,
  NonPositivePrice,
  NothingChanged,
  MissingFields,
  NegativeCounts,
  ZeroMultiplier,
  FourDecimals,
  ReceiptTime,
  SnapshotReplaces,
  CutItem,
  UnknownTopic,
};
struct DifferenceRow {
  Difference id;
  const char* rule;
};
// Supplies the text printed beside each count and does not steer the comparison; the conditions
// stand in Comparison, compare_tick and compare_frame. A new Difference needs a row here too, or
// its count is not printed.
constexpr DifferenceRow kDifferences[] = {
    {Difference::NoLastPrice, "a topic without a last price gives no tick (the client sends what it has)"},
    {Difference::NonPositivePrice,
     "a last price not above 0 gives no tick (the client passes it on)"},
    {Difference::NothingChanged,
     "an item that changes no value still gives a tick, equal to the topic's previous one (the "
     "client sends nothing)"},
    {Difference::MissingFields,
     "open, high, low and close never received are the last price; bid, ask and counts never "
     "received are 0 (the client leaves them out)"},
    {Difference::NegativeCounts, "negative volume, quantity and open interest are 0 (the client passes them on)"},
    {Difference::ZeroMultiplier,
     "a multiplier of 0 counts as 1 (the client divides by 0 and shows no number)"},
    {Difference::FourDecimals,
     "a price keeps at most 4 decimals: with a precision above 4 it is within 0.0001 of the "
     "client's, which keeps them all"},
    {Difference::ReceiptTime,
     "the tick time is the receipt time (the client passes the exchange's time fields on)"},
    {Difference::SnapshotReplaces,
     "a new snapshot replaces the topic's values (the client merges it into what it had): "
     "generated repeat snapshots carry every compared field, so both show the same"},
    {Difference::CutItem,
     "an item cut by the frame's end ends the frame, earlier items kept; a cut update keeps the "
     "values read whole (the client reads zeros past the end, and may throw on them): not "
     "compared from the cut on, and the session ends"},
    {Difference::UnknownTopic,
     "an update or last price for a topic without a snapshot is skipped and the frame goes on "
     "(the client throws and loses the frame): the frame is not compared, and the session ends"},
};

// Given to our decoder as the receipt time and checked in each tick that both sides produce.
constexpr std::int64_t kNow = 1734496200;

// The fields the broker's server names in its authentication reply, in
// the positions of our field tables (the client needs them to decode).
std::string stream_config() {
  // The place in this list is the position of the value in a snapshot or update: ltp is 0, v is 1,
  // oi is 12 and c is 20. Reordering it would make the client read other values than our decoder
  // does, and compared_position and price_position rely on the same order.
  const std::vector<std::tuple<const char*, const char*, const char*>> scrip = {
      {"s105", "ltp", "ConvNumber"}, {"s104", "v", "Number"},     {"s201", "ltt", "timestamp"},
      {"s202", "fdtm", "timestamp"}, {"s203", "bq", "Number"},    {"s204", "bs", "Number"},
      {"s205", "bp", "ConvNumber"},  {"s206", "sp", "ConvNumber"}, {"s207", "ltq", "Number"},
      {"s208", "tbq", "Number"},     {"s209", "tsq", "Number"},   {"s113", "ap", "ConvNumber"},
      {"s210", "oi", "Number"},      {"s211", "lo", "ConvNumber"}, {"s212", "h", "ConvNumber"},
      {"s213", "yh", "ConvNumber"},  {"s214", "yl", "ConvNumber"}, {"s215", "lcl", "ConvNumber"},
      {"s216", "ucl", "ConvNumber"}, {"s217", "op", "ConvNumber"}, {"s121", "c", "ConvNumber"}};
  const std::vector<std::tuple<const char*, const char*, const char*>> index = {
      {"i102", "iv", "ConvNumber"},        {"i103", "ic", "ConvNumber"},
      {"i201", "tvalue", "timestamp"},     {"i202", "highPrice", "ConvNumber"},
      {"i203", "lowPrice", "ConvNumber"},  {"i204", "openingPrice", "ConvNumber"}};
  // These are declared as fields but belong to neither id list, so they take up no position in an
  // item.
  const std::vector<std::tuple<const char*, const char*, const char*>> derived = {
      {"f101", "cng", "ConvNumber"}, {"f102", "nc", "ConvNumber"}, {"f103", "to", "ConvNumber"},
      {"f104", "cng", "ConvNumber"}, {"f105", "nc", "ConvNumber"}};
  json fields = json::array();
  json scrip_ids = json::array();
  json index_ids = json::array();
  for (const auto* list : {&scrip, &index, &derived}) {
    for (const auto& [fid, fld, type] : *list) {
      fields.push_back({{"fid", fid}, {"fld", fld}, {"dataType", type}, {"details", fld}});
      // The loop goes over pointers to the three lists, so comparing addresses tells which list an
      // id came from.
      if (list == &scrip) scrip_ids.push_back(fid);
      if (list == &index) index_ids.push_back(fid);
    }
  }
  return json{{"fields", fields},        {"scrip", scrip_ids},
              {"index", index_ids},      {"depth", json::array()},
              {"scrip_lite", {{"hfid", 1}}}, {"index_lite", {{"hfid", 1}}}}
      .dump();
}

std::string auth_reply(std::uint32_t ack_interval) {
  const std::string config = stream_config();
  Bytes b;
  // The byte 3 matches the three fields that follow, each a tag byte, a 16-bit length and then the
  // content. The config's length is cast to 16 bits, so the config has to stay below 65536 bytes.
  b.u16(0).u8(1).u8(3);
  b.u8(1).u16(1).raw("K");
  b.u8(2).u16(4).u32(ack_interval);
  b.u8(3).u16(static_cast<std::uint16_t>(config.size())).raw(config);
  return b;
}

// The generator's view of one instrument. The multiplier and precision change with each snapshot
// made for it, so they describe the topic only at the current point of generation.
struct Topic {
  std::uint16_t id = 0;
  std::string name;    // "sf|nse_cm|123" or "if|nse_cm|Nifty 50"
  std::string tk;      // the snapshot's symbol string
  std::string ticker;
  std::string host;
  std::string fytoken;
  bool index = false;
  // Set by the first snapshot; until then make_session sends no update or last price for the
  // topic.
  bool snapshotted = false;
  std::uint16_t multiplier = 1;
  std::uint8_t precision = 2;
};

// Keeps its own copy of the multiplier and precision because comparison starts after all sessions
// are generated, when the topic already holds the values of its last snapshot.
struct Item {
  // Points into Session::topics, so that vector must be complete before items are made, and the
  // session must be moved rather than copied. Moving a vector leaves its elements where they are.
  const Topic* topic = nullptr;
  std::uint16_t multiplier = 1;  // of the topic's snapshot in force
  std::uint8_t precision = 2;
};

// The authentication frame has no items. An item for an unknown topic is counted in the bytes but
// is not listed in items.
struct Frame {
  std::string bytes;
  bool auth = false;
  std::vector<Item> items;
  std::optional<std::size_t> cut_item;  // index of the item the frame's end cuts
  bool unknown_topic = false;
};

struct Session {
  std::string setup;  // the node script's session line
  std::vector<Topic> topics;
  std::vector<Frame> frames;
  // Our decoder uses the two maps in turn: topic name to ticker, then ticker to host symbol.
  TopicTickers topic_tickers;
  TickerHosts ticker_hosts;
  // Counted during generation because repeat snapshots are built so that both sides show the same,
  // which leaves the comparison nothing to notice.
  std::size_t repeat_snapshots = 0;
};

// Gives 0 to n - 1; n must not be 0.
std::uint32_t pick(std::mt19937& rng, std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }

// Positions that we compare, by topic kind.
bool compared_position(bool index, std::size_t i) {
  // Index position 2 is left out because it holds the exchange's time, which our ticks do not
  // carry. The other kind keeps the ten values that compare_tick checks: last price, volume, bid,
  // ask, last quantity, open interest, low, high, open and close.
  if (index) return i == 0 || i == 1 || i == 3 || i == 4 || i == 5;
  return i == 0 || i == 1 || i == 6 || i == 7 || i == 8 || i == 12 || i == 13 || i == 14 || i == 19 ||
         i == 20;
}
// Decides only the range of a generated value, so it also covers prices that are not compared,
// such as positions 15 to 18.
bool price_position(bool index, std::size_t i) {
  if (index) return i != 2;
  return i == 0 || i == 6 || i == 7 || i == 11 || (i >= 13 && i <= 20);
}

// Draws in a fixed order: first the marker for no value (one in ten, if allowed), then an edge
// value (one in twelve), then an ordinary value for the position's kind. allow_marker is false
// where a value has to be present.
std::int32_t value(std::mt19937& rng, bool index, std::size_t i, bool allow_marker) {
  if (allow_marker && pick(rng, 10) == 0) return kNoValue;
  // Zero, negatives and the 32-bit extremes exercise the rules for prices not above 0, for
  // negative counts and for tiny prices at high precision.
  static constexpr std::int32_t kEdges[] = {0, 1, -1, -500, 2147483647, -2147483647, 5, 99999};
  if (pick(rng, 12) == 0) return kEdges[pick(rng, std::size(kEdges))];
  if (!index && (i == 2 || i == 3)) return 1'734'000'000 + static_cast<std::int32_t>(pick(rng, 1000000));
  if (index && i == 2) return 1'734'000'000 + static_cast<std::int32_t>(pick(rng, 1000000));
  if (price_position(index, i)) return 100 + static_cast<std::int32_t>(pick(rng, 50'000'000));
  return static_cast<std::int32_t>(pick(rng, 2'000'000'000));
}

// Draws a new multiplier and precision into the topic before building the bytes, so the caller
// must copy them afterwards.
std::string snapshot_item(std::mt19937& rng, Topic& t, bool repeat) {
  // Repeated entries are weights: five of the ten multipliers are 1, while 0 and 65535 come up one
  // time in ten each.
  static constexpr std::uint16_t kMultipliers[] = {1, 1, 1, 1, 1, 2, 100, 0, 65535, 3};
  static constexpr std::uint8_t kPrecisions[] = {2, 2, 2, 4, 4, 0, 1, 3, 5, 6};
  t.multiplier = kMultipliers[pick(rng, std::size(kMultipliers))];
  t.precision = kPrecisions[pick(rng, std::size(kPrecisions))];
  const std::size_t full = t.index ? 6 : 21;
  std::size_t count = full;
  if (!repeat) {
    // One first snapshot in six is short and one in six has one to three values too many; the rest
    // fit the table. With 21 positions that means 0 to 20, 22 to 24, or exactly 21 values.
    const std::uint32_t r = pick(rng, 6);
    if (r == 0) count = pick(rng, static_cast<std::uint32_t>(full));
    if (r == 1) count = full + 1 + pick(rng, 3);
  }
  std::vector<std::int32_t> values;
  for (std::size_t i = 0; i < count; ++i) {
    // In a repeat snapshot the compared positions get real values. With a marker there, the client
    // would still show the old value it merged while our decoder had replaced it, and the two
    // would differ.
    values.push_back(value(rng, t.index, i, !(repeat && compared_position(t.index, i))));
  }
  t.snapshotted = true;
  return test::snapshot(t.id, t.name, values, t.multiplier, t.precision, {"nse_cm", t.tk, "x"});
}

std::string update_item(std::mt19937& rng, const Topic& t) {
  std::vector<std::int32_t> values;
  // Up to 8 values for an index and 23 otherwise, so an update can be empty or run past the tables
  // of 6 and 21 positions.
  const std::size_t count = pick(rng, t.index ? 9 : 24);
  // One update in fifteen holds only markers, which changes nothing and brings out the
  // NothingChanged case.
  const bool all_markers = pick(rng, 15) == 0;
  for (std::size_t i = 0; i < count; ++i) {
    values.push_back(all_markers ? kNoValue : value(rng, t.index, i, true));
  }
  return test::update(t.id, values);
}

// Builds one whole session: topics first, then the setup line and the two name maps, then the
// authentication frame and 4 to 39 data frames. The caller draws first_id below 30000 and a
// session has at most nine topics, so the ids stay clear of 40000, which stands for an unknown
// topic.
Session make_session(std::mt19937& rng, std::uint16_t first_id) {
  Session s;
  static constexpr std::uint32_t kAcks[] = {0, 0, 1, 2, 7, 0x7FFFFFFF, 0x80000000u};
  const std::uint32_t ack = kAcks[pick(rng, std::size(kAcks))];
  // The interval is read as signed, so 0x80000000 is negative and counts as no numbering, just
  // like 0. With 1, 2, 7 or 0x7FFFFFFF each data frame carries a message number.
  const bool numbered = static_cast<std::int32_t>(ack) > 0;

  const std::size_t scrips = 1 + pick(rng, 5);
  // A set keeps the tokens distinct, and with them the tickers by which ticks are found later.
  std::set<std::uint32_t> tokens;
  while (tokens.size() < scrips) tokens.insert(1 + pick(rng, 99999));
  std::uint16_t id = first_id;
  for (std::uint32_t token : tokens) {
    Topic t;
    t.id = id++;
    t.tk = std::to_string(token);
    t.name = "sf|nse_cm|" + t.tk;
    t.ticker = "NSE:T" + t.tk + "-EQ";
    t.host = "H" + t.tk;
    t.fytoken = "1010000000" + t.tk;
    s.topics.push_back(t);
  }
  static const std::vector<std::pair<std::string, std::string>> kIndices = {
      {"NSE:NIFTY50-INDEX", "Nifty 50"},
      {"NSE:NIFTYBANK-INDEX", "Nifty Bank"},
      {"NSE:INDIAVIX-INDEX", "India VIX"},
      {"NSE:FINNIFTY-INDEX", "Nifty Fin Service"}};
  for (const auto& [ticker, name] : kIndices) {
    // Each index joins the session one time in three, so a session may have none.
    if (pick(rng, 3) != 0) continue;
    Topic t;
    t.id = id++;
    t.tk = name;
    t.name = "if|nse_cm|" + name;
    t.ticker = ticker;
    // Cuts the 4 characters of NSE: and the 6 of -INDEX, 10 in all: NSE:NIFTY50-INDEX becomes
    // NIFTY50-I.
    t.host = ticker.substr(4, ticker.size() - 10) + "-I";
    t.fytoken = "101000000026000";
    t.index = true;
    s.topics.push_back(t);
  }
  json symbols = json::object();
  for (const auto& t : s.topics) {
    symbols[t.ticker] = t.fytoken;
    s.topic_tickers.emplace(t.name, t.ticker);
    s.ticker_hosts.emplace(t.ticker, t.host);
  }
  const std::string token =
      "APP-100:" + test::jwt(R"({"hsm_key":"HK","exp":4102444800})");
  s.setup = json{{"token", token}, {"symbols", symbols}}.dump();

  Frame auth;
  auth.bytes = auth_reply(ack);
  auth.auth = true;
  s.frames.push_back(auth);

  const std::size_t data_frames = 4 + pick(rng, 36);
  std::uint32_t message_number = pick(rng, 1000);
  for (std::size_t f = 0; f < data_frames; ++f) {
    const bool last = f + 1 == data_frames;
    Frame frame;
    std::vector<Topic*> order;
    for (auto& t : s.topics) order.push_back(&t);
    // Shuffling and then shortening picks 1 to all topics in random order, each at most once per
    // frame. The tick lookups depend on that, since they return the first match for a ticker.
    std::shuffle(order.begin(), order.end(), rng);
    order.resize(1 + pick(rng, static_cast<std::uint32_t>(order.size())));
    std::string items;
    std::vector<std::size_t> ends;  // where each item ends, from the first item
    for (Topic* t : order) {
      std::string item;
      // A topic's first item has to be a snapshot: the client throws on anything else, and the
      // rest of the session could not be compared.
      if (!t->snapshotted) {
        item = snapshot_item(rng, *t, false);
      } else {
        // One in six is a repeat snapshot, two in six a last price and three in six an update.
        switch (pick(rng, 6)) {
          case 0:
            item = snapshot_item(rng, *t, true);
            ++s.repeat_snapshots;
            break;
          case 1:
          case 2: item = test::last_price(t->id, value(rng, t->index, 0, true)); break;
          default: item = update_item(rng, *t); break;
        }
      }
      // Must come after the item is built, because snapshot_item may just have changed the topic's
      // multiplier and precision.
      frame.items.push_back({t, t->multiplier, t->precision});
      items += item;
      ends.push_back(items.size());
    }
    std::size_t count = order.size();
    // Kept to the last frame because the client throws here and its state could no longer be
    // compared. The item goes in front, so our decoder has to skip it and still read the rest. The
    // ends are not shifted, which is fine because such a frame is not cut as well.
    if (last && pick(rng, 4) == 0) {
      // An item for a topic id no snapshot named, ahead of the others.
      items.insert(0, pick(rng, 2) ? test::last_price(40000, 100) : test::update(40000, {100}));
      frame.unknown_topic = true;
      ++count;
    }
    Bytes header;
    header.u16(0).u8(6);
    if (numbered) header.u32(message_number++);
    // The full count is written even when the frame is cut below, so the decoder expects more
    // items than the bytes hold.
    header.u16(static_cast<std::uint16_t>(count));
    frame.bytes = header.str() + items;
    if (last && !frame.unknown_topic && pick(rng, 3) == 0) {
      // Leaves at least one byte of the items and removes at least one. With items ending at 10
      // and 25, a cut at 9 falls in item 0, while a cut at 10 keeps item 0 whole and makes item 1
      // the cut one.
      const std::size_t cut = 1 + pick(rng, static_cast<std::uint32_t>(items.size() - 1));
      frame.bytes.resize(header.str().size() + cut);
      // The first item that does not end inside what is left.
      frame.cut_item = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
    }
    s.frames.push_back(std::move(frame));
  }
  return s;
}

std::string num(double v) {
  std::ostringstream s;
  // 17 significant digits tell any two doubles apart, so a reported difference does not print as
  // two equal numbers.
  s.precision(17);
  s << v;
  return s.str();
}

// Gathers the outcome of the whole run: used counts the intended differences and problems holds
// the unexplained ones. The counts go up once per field or item, so one tick can add several.
struct Comparison {
  std::map<Difference, std::size_t> used;
  std::vector<std::string> problems;

  void expect(bool ok, const std::string& what) {
    if (!ok) problems.push_back(what);
  }
  void price(const std::string& field, double ours, const json& theirs, std::uint8_t precision) {
    // JSON has no infinity or NaN, so a price the client divided by 0 arrives as null and there is
    // no number to compare.
    if (theirs.is_null()) {
      ++used[Difference::ZeroMultiplier];
      return;
    }
    const double v = theirs.get<double>();
    if (ours == v) return;
    // The small extra term absorbs floating-point error at the limit. At precision 6, 12.3457
    // against 12.345678 is accepted; at precision 4 or below the two must be exactly equal.
    if (precision > kFyersMaxPriceDecimals && std::fabs(ours - v) <= 0.0001 + 1e-9) {
      ++used[Difference::FourDecimals];
      return;
    }
    problems.push_back(field + ": ours " + num(ours) + ", client " + num(v));
  }
};

// Leaves out names and times, since it only decides whether a tick repeats the topic's previous
// values.
bool same_values(const LiveTick& a, const LiveTick& b) {
  return a.last_price == b.last_price && a.open == b.open && a.high == b.high && a.low == b.low &&
         a.close == b.close && a.bid == b.bid && a.ask == b.ask && a.volume == b.volume &&
         a.last_qty == b.last_qty && a.open_interest == b.open_interest;
}

const LiveTick* find_tick(const std::vector<LiveTick>& ticks, const std::string& ticker) {
  for (const auto& t : ticks) {
    if (t.broker_key == ticker) return &t;
  }
  return nullptr;
}

const json* find_client_tick(const json& ticks, const std::string& ticker) {
  for (const auto& t : ticks) {
    // Entries without a symbol are passed over, because indexing a const json object with a
    // missing key is not allowed.
    if (t.contains("symbol") && t["symbol"] == ticker) return &t;
  }
  return nullptr;
}

void compare_tick(const Item& item, const LiveTick& t, const json& c, Comparison& cmp) {
  const Topic& topic = *item.topic;
  const std::string at = " (" + topic.ticker + ")";
  cmp.expect(t.symbol == topic.host, "symbol" + at);
  cmp.expect(t.source == "fyers_hsm_v3", "source" + at);
  ++cmp.used[Difference::ReceiptTime];
  cmp.expect(t.time_secs == kNow && t.time == ist::format_time(kNow) && t.date == ist::format_date(kNow),
             "time" + at);
  const std::uint8_t precision = item.precision;
  if (item.multiplier == 0) ++cmp.used[Difference::ZeroMultiplier];
  cmp.price("last_price" + at, t.last_price, c["ltp"], precision);
  // A field the client leaves out was never received, so ours must equal the last price exactly. A
  // field that is present goes through the usual price comparison.
  const auto price_or_last = [&](const char* key, double ours) {
    if (!c.contains(key)) {
      ++cmp.used[Difference::MissingFields];
      cmp.expect(ours == t.last_price, std::string(key) + " never received, ours " + num(ours) + at);
      return;
    }
    cmp.price(std::string(key) + at, ours, c[key], precision);
  };
  price_or_last("open_price", t.open);
  price_or_last("high_price", t.high);
  price_or_last("low_price", t.low);
  price_or_last("prev_close_price", t.close);
  // The same for bid and ask, except that a missing one must be 0, so it cannot be mistaken for a
  // real quote.
  const auto price_or_zero = [&](const char* key, double ours) {
    if (!c.contains(key)) {
      ++cmp.used[Difference::MissingFields];
      cmp.expect(ours == 0, std::string(key) + " never received, ours " + num(ours) + at);
      return;
    }
    cmp.price(std::string(key) + at, ours, c[key], precision);
  };
  price_or_zero("bid_price", t.bid);
  price_or_zero("ask_price", t.ask);
  const auto count = [&](const char* key, std::uint64_t ours) {
    // A missing count stays 0 and a negative one is expected as 0: -500 from the client needs 0
    // from us.
    std::int64_t v = 0;
    if (c.contains(key)) {
      v = c[key].get<std::int64_t>();
    } else {
      ++cmp.used[Difference::MissingFields];
    }
    if (v < 0) ++cmp.used[Difference::NegativeCounts];
    const std::uint64_t expected = v > 0 ? static_cast<std::uint64_t>(v) : 0;
    cmp.expect(ours == expected, std::string(key) + ": ours " + std::to_string(ours) + ", client " +
                                     std::to_string(v) + at);
  };
  count("vol_traded_today", t.volume);
  count("last_traded_qty", t.last_qty);
  count("OI", t.open_interest);
}

// One data frame: for each item (before a cut) the tick of each side, if
// any. False when nothing of the frame could be compared.
bool compare_frame(const Frame& f, const json& client, const std::vector<LiveTick>& ours,
                   std::map<std::string, LiveTick>& previous, Comparison& cmp) {
  // Checked before the client's reply is looked at, because the client loses this whole frame.
  if (f.unknown_topic) {
    ++cmp.used[Difference::UnknownTopic];
    return false;
  }
  if (client.contains("error")) {
    // An error is accepted only for a cut frame; in a whole frame with known topics it is a
    // problem.
    if (f.cut_item) {
      ++cmp.used[Difference::CutItem];  // it read past the end into a topic it does not know
      return false;
    }
    cmp.problems.push_back("client: " + client["error"].get<std::string>());
    return false;
  }
  const json& theirs = client["ticks"];
  // Without a cut the limit is the number of items, so both checks against it below stay false.
  const std::size_t limit = f.cut_item.value_or(f.items.size());
  if (f.cut_item) ++cmp.used[Difference::CutItem];
  for (std::size_t k = 0; k < f.items.size(); ++k) {
    const Item& item = f.items[k];
    const LiveTick* mine = find_tick(ours, item.topic->ticker);
    // Items behind the cut are missing from the bytes, so our decoder must give no tick for them.
    if (k > limit) {
      cmp.expect(mine == nullptr, "a tick after the cut for " + item.topic->ticker);
      continue;
    }
    // Not judged either way: a cut update may still tick from the values read whole, while the
    // client fills the rest with zeros.
    if (k == limit) continue;  // the cut item
    const json* c = find_client_tick(theirs, item.topic->ticker);
    // When neither side ticks they agree, and nothing is recorded.
    if (mine && c) {
      compare_tick(item, *mine, *c, cmp);
    } else if (c) {
      // Only the client ticked. Each branch is an accepted reason for our silence, tried in turn,
      // and what matches none is a problem.
      const json& ltp = (*c).contains("ltp") ? (*c)["ltp"] : json();
      if (!(*c).contains("ltp")) {
        ++cmp.used[Difference::NoLastPrice];
      } else if (ltp.is_null() && item.multiplier == 0) {
        ++cmp.used[Difference::ZeroMultiplier];  // its sign is not shown either
      } else if (!ltp.is_null() && ltp.get<double>() <= 0) {
        ++cmp.used[Difference::NonPositivePrice];
      } else if (!ltp.is_null() && item.precision > kFyersMaxPriceDecimals && ltp.get<double>() < 0.00005) {
        ++cmp.used[Difference::FourDecimals];
      } else {
        cmp.problems.push_back("the client ticks " + item.topic->ticker + ", we do not: " + c->dump());
      }
    } else if (mine) {
      // Only we ticked, which is right just when the tick repeats the topic's previous one.
      // Without a previous tick the client should have sent one too.
      const auto before = previous.find(item.topic->ticker);
      if (before != previous.end() && same_values(before->second, *mine)) {
        ++cmp.used[Difference::NothingChanged];
      } else {
        cmp.problems.push_back("we tick " + item.topic->ticker + ", the client does not");
      }
    }
    // Stored for each of our ticks, matched or not, so the next frame is held against our latest
    // values.
    if (mine) previous[item.topic->ticker] = *mine;
  }
  return true;
}

// Generates all sessions first, runs them through the client in one go, then decodes the same
// frames here and compares the two frame by frame.
TEST(FyersConformance, OurDecoderAgreesWithTheBrokersClient) {
#ifdef _WIN32
  GTEST_SKIP() << "the broker's own JavaScript client runs under the build machine's node, which a "
                  "Windows program cannot start; the Linux build checks this same decoder against it";
#endif
  // Setting the variable to the seed printed by a failing run repeats that run; otherwise each run
  // draws a new one.
  const char* seed_text = std::getenv("TARVINE_CONFORMANCE_SEED");
  const std::uint32_t seed = seed_text ? static_cast<std::uint32_t>(std::strtoul(seed_text, nullptr, 10))
                                       : std::random_device{}();
  std::mt19937 rng(seed);

  std::vector<Session> sessions;
  std::vector<std::string> lines;
  std::size_t frame_count = 0;
  // Sessions are always finished, so the total can pass 3000. Authentication frames do not count.
  while (frame_count < 3000) {
    sessions.push_back(make_session(rng, static_cast<std::uint16_t>(pick(rng, 30000))));
    // The script answers each frame line with one line of JSON, authentication frames included,
    // and gives none for a session line. The reading loop below relies on that.
    lines.push_back("session " + sessions.back().setup);
    for (const auto& f : sessions.back().frames) {
      lines.push_back("frame " + test::hex_line(f.bytes));
      if (!f.auth) ++frame_count;
    }
  }
  const auto run = test::run_client_script(TARVINE_NODE, TARVINE_BROKER_CLIENTS,
                                           TARVINE_FYERS_CLIENT_SCRIPT, "fyers", lines);
  ASSERT_TRUE(run.error.empty()) << run.error;

  Comparison cmp;
  std::size_t next_line = 0;
  std::size_t compared = 0;
  for (auto& s : sessions) {
    // Topic states, interval and previous ticks start afresh with each session, because topic ids
    // may be used again for other instruments.
    HsmTopicStates states;
    std::uint32_t ack_interval = 0;
    std::map<std::string, LiveTick> previous;
    for (const auto& f : s.frames) {
      ASSERT_LT(next_line, run.lines.size()) << "seed " << seed;
      // Taken before the authentication check, so that frame's answer is used up too and later
      // answers stay in step with their frames.
      const json client = json::parse(run.lines[next_line++]);
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(f.bytes.data()),
                                                f.bytes.size());
      // The interval tells the parser whether a message number stands before the item count. It is
      // 0 until the authentication reply has been read, so that frame must come first.
      const HsmFrame header = parse_hsm_frame(bytes, ack_interval);
      if (f.auth) {
        const auto* reply = std::get_if<HsmAuthReply>(&header);
        ASSERT_TRUE(reply && reply->ack_interval) << "seed " << seed << ": " << test::hex_line(f.bytes);
        ack_interval = *reply->ack_interval;
        continue;
      }
      const auto* data = std::get_if<HsmDataFrame>(&header);
      ASSERT_TRUE(data) << "seed " << seed << ": " << test::hex_line(f.bytes);
      const auto ours = decode_hsm_data_items(bytes, data->items_at, data->item_count, states,
                                              s.topic_tickers, s.ticker_hosts, kNow);
      const bool whole = compare_frame(f, client, ours, previous, cmp);
      // Stops at the first frame that differs, since a wrong value would stay in the topic's state
      // and show up again in later frames.
      if (!cmp.problems.empty()) {
        std::string all;
        for (const auto& p : cmp.problems) all += "\n  " + p;
        FAIL() << "seed " << seed << ", frame " << compared << " differs (session " << s.setup
               << "): " << test::hex_line(f.bytes) << all;
      }
      // Counts only frames whose items were compared, so frames with an unknown topic or a client
      // error are left out.
      if (whole) ++compared;
    }
  }
  for (const auto& s : sessions) cmp.used[Difference::SnapshotReplaces] += s.repeat_snapshots;
  std::cout << "FYERS: " << compared << " frames compared in " << sessions.size() << " sessions (seed "
            << seed << ")\n";
  for (const auto& row : kDifferences) {
    // Indexing the map adds a missing entry as 0, so a rule that did not come up in this run is
    // printed with 0x.
    std::cout << "  " << cmp.used[row.id] << "x " << row.rule << "\n";
  }
}

}  // namespace
}  // namespace tarvine
