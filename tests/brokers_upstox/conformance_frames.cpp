/*
 * Generates random protobuf frames, together with notes on what they contain, for checking a
 * decoder of market feeds. Small writers encode tags and values by hand, which allows field
 * orders, unknown fields and broken bytes that a normal encoder would not produce. The generator
 * builds values, nests them into feeds, wraps each feed with its key as an entry, then shuffles
 * and joins the pieces. All choices draw from one random engine, so adding or removing a draw
 * changes everything generated after it. Damaged or cut frames also carry a reference made of the
 * intact pieces.
 */
#include "tests/brokers_upstox/conformance_frames.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string_view>

namespace tarvine::test {
namespace {

// Writes seven bits per byte, lowest group first, with the top bit set on all bytes but the last.
// For example, 300 becomes AC 02. Zero skips the loop and is written as one byte.
void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// The wire type takes the low three bits, so field 2 with wire type 2 gives 0x12.
void put_tag(std::string& out, std::uint64_t field, unsigned wire) { put_varint(out, (field << 3) | wire); }

// The encoded fields of one message, kept apart so their order can be shuffled.
class Fields {
 public:
  Fields& varint(std::uint64_t field, std::uint64_t v) {
    std::string f;
    put_tag(f, field, 0);
    put_varint(f, v);
    return add(std::move(f));
  }
  // The cast keeps the two's complement bits, so a negative value has its top bit set and takes
  // ten bytes, as protobuf expects for a plain int64.
  Fields& int64(std::uint64_t field, std::int64_t v) { return varint(field, static_cast<std::uint64_t>(v)); }
  // The bit pattern is copied, so NaN and negative zero survive. Shifting writes the lowest byte
  // first whatever the byte order of the host.
  Fields& f64(std::uint64_t field, double v) {
    std::string f;
    put_tag(f, field, 1);
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) f.push_back(static_cast<char>(bits >> (8 * i)));
    return add(std::move(f));
  }
  Fields& f32(std::uint64_t field, std::uint32_t v) {
    std::string f;
    put_tag(f, field, 5);
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<char>(v >> (8 * i)));
    return add(std::move(f));
  }
  Fields& bytes(std::uint64_t field, std::string_view body) {
    std::string f;
    put_tag(f, field, 2);
    put_varint(f, body.size());
    f.append(body);
    return add(std::move(f));
  }
  // Adds bytes that already hold their own tags, such as a group or a deliberately broken field.
  Fields& raw(std::string f) { return add(std::move(f)); }

  // Shuffling moves whole fields, each with its tag, so the message stays well formed. It reorders
  // the stored list itself, and without it the engine is not touched.
  std::string join(std::mt19937& rng, bool shuffle) {
    if (shuffle) std::shuffle(fields_.begin(), fields_.end(), rng);
    std::string out;
    for (const auto& f : fields_) out += f;
    return out;
  }

 private:
  Fields& add(std::string f) {
    fields_.push_back(std::move(f));
    return *this;
  }
  std::vector<std::string> fields_;
};

}  // namespace

// Pairs the key bytes put on the wire with the text expected after decoding. They differ only for
// invalid UTF-8, where a stray FF byte or a cut sequence such as E2 82 turns into one U+FFFD. The
// list is built once, so the returned reference stays valid.
const std::vector<GeneratedKey>& generated_keys() {
  static const std::vector<GeneratedKey> keys = {
      {"NSE_EQ|INE002A01018", "NSE_EQ|INE002A01018"},
      {"NSE_EQ|INE467B01029", "NSE_EQ|INE467B01029"},
      {"NSE_INDEX|Nifty 50", "NSE_INDEX|Nifty 50"},
      {"NSE_INDEX|Nifty Bank", "NSE_INDEX|Nifty Bank"},
      {"BSE_INDEX|SENSEX", "BSE_INDEX|SENSEX"},
      {"NSE_FO|45678", "NSE_FO|45678"},
      {"NSE_FO|61234", "NSE_FO|61234"},
      {"BSE_FO|1129385", "BSE_FO|1129385"},
      {"MCX_FO|437994", "MCX_FO|437994"},
      {"NCD_FO|11536", "NCD_FO|11536"},
      {"BSE_EQ:500325", "BSE_EQ:500325"},
      {"NSE_EQ:INE009A01021", "NSE_EQ:INE009A01021"},
      {"12345", "12345"},  // the client's object puts integer-like names first
      {"NSE_EQ|\xC3\x89QUITY", "NSE_EQ|\xC3\x89QUITY"},
      {"NSE_EQ|\xFFX", "NSE_EQ|\xEF\xBF\xBDX"},
      {"NSE_EQ|CUT\xE2\x82", "NSE_EQ|CUT\xEF\xBF\xBD"},
  };
  return keys;
}

double FrameGenerator::price() {
  static constexpr double kEdgeValues[] = {
      0.05, 0.0025, 0.0, -0.0, -12.5, 1e-300, 5e-324, 0.00004, 0.00005, 9'999'999.99, 10'000'000.0,
      1e300, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(), 123.456789, 83.2525,
  };
  // About one price in seven is an edge value: zeros of both signs, the smallest subnormal,
  // infinities, NaN or a number close to a rounding limit.
  if (chance(0.15)) return kEdgeValues[below(std::size(kEdgeValues))];
  const double raw = std::uniform_real_distribution<double>(0.05, 60'000.0)(rng_);
  switch (below(4)) {
    // Multiplying, rounding and dividing snaps to the tick: 101.237 times 20 is 2024.74, which
    // rounds to 2025 and gives 101.25.
    case 0: return std::round(raw * 20.0) / 20.0;       // an equity tick of 0.05
    case 1: return std::round(raw * 100.0) / 100.0;
    case 2: return std::round(raw * 400.0) / 400.0;     // a currency tick of 0.0025
    default: return raw;                                 // more decimals than any tick
  }
}

std::int64_t FrameGenerator::count() {
  static constexpr std::int64_t kEdgeValues[] = {
      0, 1, -1, -750, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
      1'766'030'000'123,
  };
  if (chance(0.15)) return kEdgeValues[below(std::size(kEdgeValues))];
  // Two 32-bit draws fill all 64 bits, so this branch can give any value, negative ones included.
  if (chance(0.05)) return static_cast<std::int64_t>((static_cast<std::uint64_t>(rng_()) << 32) | rng_());
  return std::uniform_int_distribution<std::int64_t>(0, 50'000'000)(rng_);
}

// Fields the schema does not name, of every wire type, groups included.
std::string FrameGenerator::unknown_fields() {
  Fields f;
  // Numbers start at 17 because the highest field number written by the message builders here is
  // 16, so an unknown field can't be mistaken for a real one.
  const auto field = [&] { return static_cast<std::uint64_t>(std::uniform_int_distribution<int>(17, 2000)(rng_)); };
  const auto n = below(3) + 1;
  for (std::size_t i = 0; i < n; ++i) {
    switch (below(5)) {
      case 0: f.varint(field(), rng_()); break;
      case 1: f.f64(field(), 1.5); break;
      case 2: f.f32(field(), rng_()); break;
      case 3: f.bytes(field(), "unknown"); break;
      // A group has no length. It opens with wire type 3 and closes with wire type 4 under the
      // same number, so a decoder has to step through the varint and the two-byte string inside to
      // find its end.
      default: {
        const auto number = field();
        std::string group;
        put_tag(group, number, 3);
        put_tag(group, 1, 0);
        put_varint(group, 7);
        put_tag(group, 2, 2);
        put_varint(group, 2);
        group += "ab";
        put_tag(group, number, 4);
        f.raw(std::move(group));
      }
    }
  }
  return f.join(rng_, false);
}

// Each field may be left out, so a decoder also has to cope with absent values, down to an empty
// message.
std::string FrameGenerator::ltpc() {
  Fields f;
  if (chance(0.9)) f.f64(1, price());
  if (chance(0.8)) f.int64(2, count());
  if (chance(0.8)) f.int64(3, count());
  if (chance(0.8)) f.f64(4, price());
  if (chance(0.2)) {  // the pre-open indicative price, wrapped
    Fields iep;
    iep.f64(1, price());
    f.bytes(5, iep.join(rng_, false));
  }
  if (chance(0.1)) f.raw(unknown_fields());
  return f.join(rng_, chance(0.3));
}

std::string FrameGenerator::quote() {
  Fields f;
  if (chance(0.9)) f.int64(1, count());
  if (chance(0.9)) f.f64(2, price());
  if (chance(0.9)) f.int64(3, count());
  if (chance(0.9)) f.f64(4, price());
  return f.join(rng_, chance(0.2));
}

std::string FrameGenerator::greeks() {
  Fields f;
  for (std::uint64_t field = 1; field <= 5; ++field) {
    if (chance(0.8)) f.f64(field, std::uniform_real_distribution<double>(-50.0, 50.0)(rng_));
  }
  return f.join(rng_, chance(0.2));
}

// The names are shuffled and then taken by index, so no interval repeats within a list. At most
// three of the five are used. "1d" and "1D" differ only in case, and a bar may have no name at
// all.
std::string FrameGenerator::ohlc_list() {
  std::vector<std::string_view> intervals = {"1d", "I1", "I30", "1D", "1w"};
  std::shuffle(intervals.begin(), intervals.end(), rng_);
  Fields list;
  const auto n = below(4);
  for (std::size_t i = 0; i < n; ++i) {
    Fields bar;
    if (chance(0.95)) bar.bytes(1, intervals[i]);
    for (std::uint64_t field = 2; field <= 5; ++field) {
      if (chance(0.9)) bar.f64(field, price());
    }
    if (chance(0.8)) bar.int64(6, count());
    if (chance(0.8)) bar.int64(7, count());
    list.bytes(1, bar.join(rng_, chance(0.3)));
  }
  return list.join(rng_, false);
}

// Returns the bytes of one feed and records in the entry what the bytes alone don't show: whether
// depth was written and whether the feed was broken. The other members of the entry are left to
// the caller.
std::string FrameGenerator::feed(GeneratedEntry& entry) {
  Fields feed;
  switch (below(6)) {
    case 0:
      feed.bytes(1, ltpc());
      break;
    case 1: {  // market full feed
      Fields market;
      if (chance(0.9)) market.bytes(1, ltpc());
      if (chance(0.7)) {
        Fields level;
        // Usually five quotes, at times thirty, so that both short and long depth lists are
        // covered.
        const auto quotes = chance(0.2) ? 30 : 5;
        for (int i = 0; i < quotes; ++i) level.bytes(1, quote());
        market.bytes(2, level.join(rng_, false));
        entry.has_depth = true;
      }
      if (chance(0.3)) market.bytes(3, greeks());
      if (chance(0.8)) market.bytes(4, ohlc_list());
      for (std::uint64_t field : {5, 8, 9, 10, 11, 12}) {
        if (chance(0.5)) market.f64(field, price());
      }
      if (chance(0.85)) market.int64(6, count());
      if (chance(0.7)) market.f64(7, price());
      for (std::uint64_t field : {13, 14, 15}) {
        if (chance(0.3)) market.int64(field, count());
      }
      if (chance(0.3)) market.varint(16, below(2));
      if (chance(0.1)) market.raw(unknown_fields());
      // The full feed is a wrapper: field 1 holds the market form and field 2 the index form, and
      // the wrapper itself goes into field 2 of the feed.
      Fields full;
      full.bytes(1, market.join(rng_, chance(0.3)));
      feed.bytes(2, full.join(rng_, false));
      break;
    }
    case 2: {  // index full feed
      Fields index;
      if (chance(0.9)) index.bytes(1, ltpc());
      if (chance(0.8)) index.bytes(2, ohlc_list());
      Fields full;
      full.bytes(2, index.join(rng_, chance(0.3)));
      feed.bytes(2, full.join(rng_, false));
      break;
    }
    case 3: {  // first level with greeks
      Fields first;
      if (chance(0.85)) first.bytes(1, ltpc());
      if (chance(0.7)) {
        first.bytes(2, quote());
        entry.has_depth = true;
      }
      if (chance(0.8)) first.bytes(3, greeks());
      if (chance(0.85)) first.int64(4, count());
      if (chance(0.7)) first.f64(5, price());
      if (chance(0.5)) first.f64(6, price());
      feed.bytes(3, first.join(rng_, chance(0.3)));
      break;
    }
    case 4:
      if (chance(0.5)) feed.bytes(2, "");  // a full feed with no member
      break;
    default: {  // the commonest kind again, with the request mode after it
      feed.bytes(1, ltpc());
      feed.varint(4, below(4));
      break;
    }
  }
  // After the default case this can write field 4 a second time. In protobuf the last value of a
  // repeated scalar field that is declared singular wins.
  if (chance(0.3)) feed.varint(4, below(4));
  if (chance(0.05)) feed.raw(unknown_fields());
  if (chance(0.02)) {  // a broken field: wire type 7
    std::string bad;
    // Wire type 7 is not defined, so a decoder can't tell how long the field is and can't skip it.
    // The tag is the single byte 79, and the shuffle below may put it before or after good fields.
    put_tag(bad, 9, 7);
    feed.raw(std::move(bad));
    entry.malformed = true;
  }
  return feed.join(rng_, chance(0.2));
}

// Builds one frame from complete top-level pieces, so they can be shuffled and measured without
// parsing them again.
GeneratedFrame FrameGenerator::next() {
  struct Piece {
    std::string bytes;
    std::optional<GeneratedEntry> entry;
  };
  std::vector<Piece> pieces;
  const auto& keys = generated_keys();
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Keys are taken from a shuffled index list, and at most eight of the sixteen are used, so no
  // listed key occurs twice in a frame.
  std::shuffle(order.begin(), order.end(), rng_);

  const std::size_t n = below(9);
  bool empty_key_used = false;
  for (std::size_t i = 0; i < n; ++i) {
    GeneratedEntry entry;
    Fields fields;
    // A missing key and an empty key both decode to the empty string. Allowing only one of them
    // per frame keeps the decoded keys distinct.
    const bool no_key = !empty_key_used && chance(0.02);
    const bool empty_key = !empty_key_used && !no_key && chance(0.02);
    if (no_key || empty_key) {
      empty_key_used = true;
      if (empty_key) fields.bytes(1, "");
    } else {
      const auto& key = keys[order[i]];
      fields.bytes(1, key.bytes);
      entry.key_text = key.text;
    }
    if (chance(0.03)) {
      entry.without_feed = true;
    } else {
      fields.bytes(2, feed(entry));
    }
    if (chance(0.03)) fields.raw(unknown_fields());
    std::string body = fields.join(rng_, chance(0.2));  // the feed before its key at times
    std::string piece;
    // The entry is written as field 2 with its length in front. That length lets a reader find the
    // next entry even when the feed inside this one is broken.
    put_tag(piece, 2, 2);
    put_varint(piece, body.size());
    piece += body;
    pieces.push_back({std::move(piece), entry});
  }
  if (chance(0.7)) pieces.push_back({Fields().varint(1, below(3)).join(rng_, false), std::nullopt});
  if (chance(0.7)) pieces.push_back({Fields().int64(3, 1'766'030'000'000 + below(100'000)).join(rng_, false), std::nullopt});
  if (chance(0.1)) {  // market info: segment status map
    Fields status_entry;
    status_entry.bytes(1, "NSE_EQ").varint(2, below(6));
    Fields info;
    info.bytes(1, status_entry.join(rng_, false));
    pieces.push_back({Fields().bytes(4, info.join(rng_, false)).join(rng_, false), std::nullopt});
  }
  if (chance(0.05)) pieces.push_back({unknown_fields(), std::nullopt});
  // Entries may now stand before, between or after the other pieces. Their descriptions travel
  // with them, so the frame lists entries in wire order.
  std::shuffle(pieces.begin(), pieces.end(), rng_);

  GeneratedFrame frame;
  std::string clean;
  bool damaged = false;
  for (auto& piece : pieces) {
    frame.bytes += piece.bytes;
    if (piece.entry) {
      // The end is the offset just past the entry. With entries of 40 and 25 bytes the ends are 40
      // and 65, so a cut at 50 leaves only the first one whole.
      piece.entry->end = frame.bytes.size();
      const bool broken = piece.entry->without_feed || piece.entry->malformed;
      damaged = damaged || broken;
      // An entry without a feed or with a broken one is left out of the reference, while every
      // other piece goes in with its order kept.
      if (!broken) clean += piece.bytes;
      frame.entries.push_back(*piece.entry);
    } else {
      clean += piece.bytes;
    }
  }
  if (!frame.bytes.empty() && chance(0.08)) {
    frame.truncated = true;
    // The cut is smaller than the size, so at least one byte is lost, and it may be 0. The
    // reference keeps the intact pieces from beyond the cut too, and the entries keep their ends,
    // so a reader must compare those with the cut.
    frame.cut = below(frame.bytes.size());
    frame.reference = clean;
    frame.bytes.resize(frame.cut);
  } else if (damaged) {
    // A frame that is neither cut nor damaged leaves the reference unset, as its own bytes already
    // serve.
    frame.reference = clean;
  }
  return frame;
}

}  // namespace tarvine::test
