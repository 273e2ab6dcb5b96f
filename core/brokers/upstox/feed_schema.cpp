/*
 * Decodes one Feed message into a FeedValues. merge_feed takes the outermost fields and hands each
 * union member's body down to its own reader, all of them writing into the same FeedValues. The
 * readers match on the whole tag, field number and wire type together, and step over what they do
 * not match. A false from any depth ends the read at once and leaves the values partly filled;
 * read_feed then drops them, while a direct caller of merge_feed still holds them.
 */
#include "core/brokers/upstox/feed_schema.h"

#include <string_view>

namespace tarvine::upstox {
namespace {

// Works out as 1 << 3 | 2 = 10, the single byte 0x0A on the wire.
constexpr std::uint64_t kMessage1 = field_tag(1, WireType::LengthDelimited);

// These are constexpr because their results serve as case labels. varint_tag(2) is 2 << 3 | 0 =
// 16; a field 2 sent with another wire type gives another number and falls to the default branch.
constexpr std::uint64_t varint_tag(std::uint64_t n) { return field_tag(n, WireType::Varint); }
constexpr std::uint64_t double_tag(std::uint64_t n) { return field_tag(n, WireType::Fixed64); }
constexpr std::uint64_t message_tag(std::uint64_t n) { return field_tag(n, WireType::LengthDelimited); }

// Writes into the caller's record without clearing it, so a second price record changes just the
// fields it carries.
bool read_ltpc(Bytes message, Ltpc& into) {
  return for_each_field(message, [&](std::uint64_t tag, FieldReader& r) {
    switch (tag) {
      case double_tag(1): return r.float64(into.ltp);
      case varint_tag(2): return r.int64(into.ltt);
      case varint_tag(3): return r.int64(into.ltq);
      case double_tag(4): return r.float64(into.cp);
      default: return r.skip(tag);  // iep (5), the pre-open indicative price, is not a trade
    }
  });
}

bool is_daily(Bytes interval) {
  return std::string_view(reinterpret_cast<const char*>(interval.data()), interval.size()) == "1d";
}

// daily is written only when an interval is met, so the caller passes it in as false and a bar
// without an interval counts as not daily.
bool read_ohlc(Bytes message, Ohlc& into, bool& daily) {
  // The interval leads as a rule: a bar of another interval is not read on.
  FieldReader peek(message);
  std::uint64_t first = 0;
  Bytes interval;
  // peek is a reader of its own, so the loop below still starts at the first byte. When the first
  // field is not the interval, or cannot be read, nothing is decided here and the loop judges the
  // whole bar.
  if (peek.tag(first) && first == kMessage1 && peek.body(interval) && !is_daily(interval)) {
    daily = false;
    return true;
  }
  return for_each_field(message, [&](std::uint64_t tag, FieldReader& r) {
    switch (tag) {
      case message_tag(1):
        if (!r.body(interval)) return false;
        daily = is_daily(interval);
        return true;
      case double_tag(2): return r.float64(into.open);
      case double_tag(3): return r.float64(into.high);
      case double_tag(4): return r.float64(into.low);
      case double_tag(5): return r.float64(into.close);
      case varint_tag(6): return r.int64(into.vol);
      case varint_tag(7): return r.int64(into.ts);
      default: return r.skip(tag);
    }
  });
}

// MarketOHLC: the list of bars by interval; the day's is the one marked "1d".
bool read_ohlc_list(Bytes message, std::optional<Ohlc>& day) {
  return for_each_field(message, [&](std::uint64_t tag, FieldReader& r) {
    if (tag != message_tag(1)) return r.skip(tag);
    Bytes body;
    if (!r.body(body)) return false;
    Ohlc bar;
    bool daily = false;
    if (!read_ohlc(body, bar, daily)) return false;
    // The entry was decoded into a fresh bar and replaces day whole, so two "1d" entries do not
    // blend their fields.
    if (daily) day = bar;
    return true;
  });
}

// A nested message of the feed, read into the feed's values.
template <typename Read>
bool nested(FieldReader& r, FeedValues& into, Read read) {
  Bytes body;
  return r.body(body) && read(body, into);
}

bool price_record(FieldReader& r, FeedValues& into) {
  Bytes body;
  return r.body(body) && read_ltpc(body, into.ltpc);
}

bool day_bars(FieldReader& r, FeedValues& into) {
  Bytes body;
  return r.body(body) && read_ohlc_list(body, into.day);
}

// A union member replaces whatever another member had set.
void enter(FeedValues& values, FeedKind kind) {
  // The same kind again must keep the values, or a member sent in two pieces would lose the first.
  // A change of kind clears everything, prices included.
  if (values.kind != kind) {
    values = FeedValues{};
    values.kind = kind;
  }
}

bool read_market_full(Bytes message, FeedValues& into) {
  return for_each_field(message, [&](std::uint64_t tag, FieldReader& r) {
    switch (tag) {
      case message_tag(1): return price_record(r, into);
      case message_tag(4): return day_bars(r, into);
      case varint_tag(6): return r.int64(into.vtt);
      case double_tag(7): return r.float64(into.oi);
      default: return r.skip(tag);  // depth, greeks, atp, iv, totals, pre-open figures
    }
  });
}

bool read_index_full(Bytes message, FeedValues& into) {
  return for_each_field(message, [&](std::uint64_t tag, FieldReader& r) {
    switch (tag) {
      case message_tag(1): return price_record(r, into);
      case message_tag(2): return day_bars(r, into);
      default: return r.skip(tag);
    }
  });
}

bool read_full_feed(Bytes message, FeedValues& into) {
  return for_each_field(message, [&](std::uint64_t tag, FieldReader& r) {
    switch (tag) {
      case message_tag(1):
        // The kind is switched before the body is read; done afterwards, it would wipe the values
        // just decoded.
        enter(into, FeedKind::market_full);
        return nested(r, into, read_market_full);
      case message_tag(2):
        enter(into, FeedKind::index_full);
        return nested(r, into, read_index_full);
      default:
        return r.skip(tag);
    }
  });
}

bool read_first_level(Bytes message, FeedValues& into) {
  return for_each_field(message, [&](std::uint64_t tag, FieldReader& r) {
    switch (tag) {
      case message_tag(1): return price_record(r, into);
      case varint_tag(4): return r.int64(into.vtt);
      case double_tag(5): return r.float64(into.oi);
      default: return r.skip(tag);  // first depth, greeks, iv
    }
  });
}

// True for full and for the two kinds read_full_feed narrows it to. A test for full alone would
// make a second fullFeed reset values already read as market_full.
bool is_full(FeedKind kind) {
  return kind == FeedKind::full || kind == FeedKind::market_full || kind == FeedKind::index_full;
}

}  // namespace

bool merge_feed(Bytes feed, FeedValues& values) {
  return for_each_field(feed, [&](std::uint64_t tag, FieldReader& r) {
    switch (tag) {
      case message_tag(1):
        enter(values, FeedKind::ltpc);
        return price_record(r, values);
      case message_tag(2):
        // A second fullFeed merges into the first: its own union decides the kind.
        if (!is_full(values.kind)) enter(values, FeedKind::full);
        return nested(r, values, read_full_feed);
      case message_tag(3):
        enter(values, FeedKind::first_level);
        return nested(r, values, read_first_level);
      default:
        return r.skip(tag);  // requestMode (4)
    }
  });
}

std::optional<FeedValues> read_feed(Bytes feed) {
  FeedValues values;
  if (!merge_feed(feed, values)) return std::nullopt;
  return values;
}

}  // namespace tarvine::upstox
