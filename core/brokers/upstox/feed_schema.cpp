#include "core/brokers/upstox/feed_schema.h"

#include <string_view>

namespace tarvine::upstox {
namespace {

constexpr std::uint64_t key(std::uint64_t number, WireType wire) {
  return (number << 3) | static_cast<std::uint64_t>(wire);
}
std::uint64_t key(const WireField& f) { return key(f.number, f.wire); }

constexpr auto kVarint = WireType::Varint;
constexpr auto kDouble = WireType::Fixed64;
constexpr auto kMessage = WireType::LengthDelimited;

double as_double(const WireField& f) { return double_from_bits(f.value); }
// int64 travels as the two's complement of its 64 bits.
std::int64_t as_int64(const WireField& f) { return static_cast<std::int64_t>(f.value); }

// Walks the fields of `message`, handing each to `on_field`, which returns
// false when a nested message is malformed.
template <typename OnField>
bool for_each_field(Bytes message, OnField&& on_field) {
  std::size_t cursor = 0;
  WireField field;
  for (;;) {
    switch (next_field(message, cursor, field)) {
      case FieldStep::end:
        return true;
      case FieldStep::malformed:
        return false;
      case FieldStep::field:
        if (!on_field(field)) return false;
        break;
    }
  }
}

bool read_ltpc(Bytes message, Ltpc& into) {
  return for_each_field(message, [&](const WireField& f) {
    switch (key(f)) {
      case key(1, kDouble): into.ltp = as_double(f); break;
      case key(2, kVarint): into.ltt = as_int64(f); break;
      case key(3, kVarint): into.ltq = as_int64(f); break;
      case key(4, kDouble): into.cp = as_double(f); break;
      default: break;  // iep (5), the pre-open indicative price, is not a trade
    }
    return true;
  });
}

bool read_ohlc(Bytes message, Ohlc& into, bool& daily) {
  return for_each_field(message, [&](const WireField& f) {
    switch (key(f)) {
      case key(1, kMessage):
        daily = std::string_view(reinterpret_cast<const char*>(f.body.data()), f.body.size()) == "1d";
        break;
      case key(2, kDouble): into.open = as_double(f); break;
      case key(3, kDouble): into.high = as_double(f); break;
      case key(4, kDouble): into.low = as_double(f); break;
      case key(5, kDouble): into.close = as_double(f); break;
      case key(6, kVarint): into.vol = as_int64(f); break;
      case key(7, kVarint): into.ts = as_int64(f); break;
      default: break;
    }
    return true;
  });
}

// MarketOHLC: the list of bars by interval; the day's is the one marked "1d".
bool read_ohlc_list(Bytes message, std::optional<Ohlc>& day) {
  return for_each_field(message, [&](const WireField& f) {
    if (key(f) != key(1, kMessage)) return true;
    Ohlc bar;
    bool daily = false;
    if (!read_ohlc(f.body, bar, daily)) return false;
    if (daily) day = bar;
    return true;
  });
}

// A union member replaces whatever another member had set.
void enter(FeedValues& values, FeedKind kind) {
  if (values.kind != kind) {
    values = FeedValues{};
    values.kind = kind;
  }
}

bool read_market_full(Bytes message, FeedValues& into) {
  return for_each_field(message, [&](const WireField& f) {
    switch (key(f)) {
      case key(1, kMessage): return read_ltpc(f.body, into.ltpc);
      case key(4, kMessage): return read_ohlc_list(f.body, into.day);
      case key(6, kVarint): into.vtt = as_int64(f); break;
      case key(7, kDouble): into.oi = as_double(f); break;
      default: break;  // depth, greeks, atp, iv, totals, pre-open figures
    }
    return true;
  });
}

bool read_index_full(Bytes message, FeedValues& into) {
  return for_each_field(message, [&](const WireField& f) {
    switch (key(f)) {
      case key(1, kMessage): return read_ltpc(f.body, into.ltpc);
      case key(2, kMessage): return read_ohlc_list(f.body, into.day);
      default: return true;
    }
  });
}

bool read_full_feed(Bytes message, FeedValues& into) {
  return for_each_field(message, [&](const WireField& f) {
    switch (key(f)) {
      case key(1, kMessage):
        enter(into, FeedKind::market_full);
        return read_market_full(f.body, into);
      case key(2, kMessage):
        enter(into, FeedKind::index_full);
        return read_index_full(f.body, into);
      default:
        return true;
    }
  });
}

bool read_first_level(Bytes message, FeedValues& into) {
  return for_each_field(message, [&](const WireField& f) {
    switch (key(f)) {
      case key(1, kMessage): return read_ltpc(f.body, into.ltpc);
      case key(4, kVarint): into.vtt = as_int64(f); break;
      case key(5, kDouble): into.oi = as_double(f); break;
      default: break;  // first depth, greeks, iv
    }
    return true;
  });
}

bool is_full(FeedKind kind) {
  return kind == FeedKind::full || kind == FeedKind::market_full || kind == FeedKind::index_full;
}

}  // namespace

bool merge_feed(Bytes feed, FeedValues& values) {
  return for_each_field(feed, [&](const WireField& f) {
    switch (key(f)) {
      case key(1, kMessage):
        enter(values, FeedKind::ltpc);
        return read_ltpc(f.body, values.ltpc);
      case key(2, kMessage):
        // A second fullFeed merges into the first: its own union decides the kind.
        if (!is_full(values.kind)) enter(values, FeedKind::full);
        return read_full_feed(f.body, values);
      case key(3, kMessage):
        enter(values, FeedKind::first_level);
        return read_first_level(f.body, values);
      default:
        return true;  // requestMode (4)
    }
  });
}

std::optional<FeedValues> read_feed(Bytes feed) {
  FeedValues values;
  if (!merge_feed(feed, values)) return std::nullopt;
  return values;
}

}  // namespace tarvine::upstox
