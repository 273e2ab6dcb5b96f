/*
 * Walks the items of a market-data frame, keeps the newest raw integers for each topic id and
 * turns them into ticks with scaled prices. A snapshot item creates or replaces a topic's state;
 * the two lighter item kinds change only a state that a snapshot has already set up, and are
 * skipped when their id is unknown. After a change the whole state is converted, so a tick also
 * carries fields received earlier. The caller owns the map of states and passes the same one for
 * successive frames. Raw integers are kept and divided only when a tick is built, so rounding does
 * not accumulate.
 */
#include "core/brokers/fyers/hsm_decoder.h"

#include <algorithm>
#include <cmath>

#include "core/base/ist.h"
#include "core/base/text.h"
#include "core/brokers/fyers/hsm_wire.h"

namespace tarvine {
namespace {

using hsm_wire::read_i32;
using hsm_wire::read_u16;

// Topic names are read as UTF-8; each invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  // The qualified name picks the string_view function of the outer namespace; unqualified, the
  // lookup would stop at this one.
  return tarvine::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Stores values [pos, pos + 4c) under the table of the topic's kind; stops
// at the frame's end. Returns the position after the last value read.
std::size_t read_values(std::span<const std::uint8_t> frame, std::size_t pos, std::size_t count,
                        bool store, bool is_index, HsmValues& values) {
  // The position advances even for values that are not stored, so the caller can find the next
  // item. A result short of pos + 4 * count tells it that the frame was cut off.
  for (std::size_t i = 0; i < count; ++i) {
    if (pos + 4 > frame.size()) return pos;
    const std::int32_t v = read_i32(frame, pos);
    pos += 4;
    // The marker leaves the slot as it was, so in an update the earlier value stays in force.
    if (!store || v == kHsmNoValue) continue;
    if (is_index) {
      // Index position 1 lands in slot 20, for example. Positions past the table are read over
      // without being stored.
      if (i < kHsmIndexFieldSlots.size()) values.slots[kHsmIndexFieldSlots[i]] = v;
    } else if (i < values.slots.size()) {
      values.slots[i] = v;
    }
  }
  return pos;
}

// A 53-bit mantissa times 10^4 needs up to 67 bits, more than a 64-bit integer holds.
__extension__ using Uint128 = unsigned __int128;

// Indexed by the number of decimals. Raising kFyersMaxPriceDecimals needs more entries here, as
// missing ones would be zero and are used as divisors.
constexpr std::array<double, kFyersMaxPriceDecimals + 1> kPowersOfTen = {1, 10, 100, 1000, 10000};

// Absent and negative counts become 0; a direct cast of -1 would give a huge unsigned number.
std::uint64_t count_of(const std::optional<std::int32_t>& v) {
  return v && *v > 0 ? static_cast<std::uint64_t>(*v) : 0;
}

// An unknown name gives the table's size, one past the last slot, which get() tests for.
std::size_t slot_of(std::string_view name) {
  const auto it = std::find(kHsmDataFields.begin(), kHsmDataFields.end(), name);
  return static_cast<std::size_t>(it - kHsmDataFields.begin());
}

}  // namespace

// Works in two ways: a quotient that already has the right number of decimals is returned at once,
// any other is rounded in integers. A divisor that is not above zero, NaN included, returns the
// raw number unscaled.
double fyers_scaled_price(std::int32_t raw, double divisor, std::uint32_t decimals) {
  if (!(divisor > 0)) return raw;
  const double q = static_cast<double>(raw) / divisor;
  if (q == 0) return 0.0;
  // A whole number of units of the last decimal, divided by a power of ten
  // up to 10^4, is already the nearest number to its decimal text: below
  // 2^31 the spacing of doubles is far under half a unit, so rounding it
  // again changes nothing.
  if (divisor == kPowersOfTen[std::min(decimals, kFyersMaxPriceDecimals)] &&
      decimals <= kFyersMaxPriceDecimals) {
    // Raw 12345 with divisor 100 and two decimals leaves here as 123.45. The std::min in the
    // condition keeps the index in range, because the check on decimals comes after it.
    return q;
  }
  decimals = std::min(decimals, kFyersMaxPriceDecimals);
  // |q| = m * 2^e exactly; n = round(m * 10^d * 2^e) in 128-bit integers, so
  // a half-way case is decided on the exact value, not on a product rounded
  // in floating point.
  int e = 0;
  // Raw 1250 with divisor 10000 and two decimals gives q = 0.125, so m = 2^52 and e = -55. Then m
  // * 100 shifted right by 55 is 12 with exactly half left over, n becomes 13 and the result is
  // 0.13.
  const double fraction = std::frexp(std::fabs(q), &e);
  const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  e -= 53;
  const Uint128 scaled_m =
      static_cast<Uint128>(m) * static_cast<std::uint64_t>(kPowersOfTen[decimals]);
  Uint128 n = 0;
  if (e >= 0) {
    n = scaled_m << e;  // |q| is below 2^31 here, so e stays small
  } else if (-e < 127) {
    // A quotient too small for this branch keeps n at 0. The bound also keeps the shift below the
    // 128-bit width, beyond which it would be undefined.
    const unsigned shift = static_cast<unsigned>(-e);
    n = scaled_m >> shift;
    const Uint128 rest = scaled_m - (n << shift);
    if (rest >= (static_cast<Uint128>(1) << (shift - 1))) ++n;
  }
  const double magnitude = static_cast<double>(n) / kPowersOfTen[decimals];
  return q < 0 ? -magnitude : magnitude;
}

std::optional<std::int32_t> HsmValues::get(std::string_view name) const {
  const std::size_t slot = slot_of(name);
  if (slot >= slots.size()) return std::nullopt;
  return slots[slot];
}

// A received zero counts as a value, since only presence is tested.
bool HsmValues::empty() const {
  return std::none_of(slots.begin(), slots.end(), [](const auto& v) { return v.has_value(); });
}

std::optional<LiveTick> fyers_topic_tick(const HsmTopicState& state, std::int64_t now_unix) {
  const auto& v = state.values.slots;
  if (!v[0]) return std::nullopt;  // no "ltp"
  // Multiplier 100 with precision 2 divides by 10000. A multiplier of 0 counts as 1, so the
  // divisor stays positive.
  const double divisor = std::max(state.multiplier, 1.0) * std::pow(10.0, state.precision);
  const auto scaled = [&](std::int32_t raw) {
    return fyers_scaled_price(raw, divisor, state.precision);
  };
  const double last = scaled(*v[0]);
  // Tested after rounding, so a tiny positive raw price that rounds to zero makes no tick either.
  if (!(last > 0)) return std::nullopt;
  auto price_or = [&](std::size_t slot, double fallback) {
    return v[slot] ? scaled(*v[slot]) : fallback;
  };
  LiveTick tick;
  tick.broker_key = state.ticker;
  tick.symbol = state.host_symbol;
  tick.time = ist::format_time(now_unix);
  tick.date = ist::format_date(now_unix);
  tick.source = std::string(kFyersTickSource);
  tick.last_price = last;
  tick.last_qty = count_of(v[8]);
  // Missing day prices fall back to the last price, while a missing bid or ask below becomes 0.
  // The numbers are positions in kHsmDataFields; reordering that table breaks them.
  tick.open = price_or(19, last);
  tick.high = price_or(14, last);
  tick.low = price_or(13, last);
  tick.close = price_or(20, last);
  tick.volume = count_of(v[1]);
  tick.open_interest = count_of(v[12]);
  tick.bid = price_or(6, 0);
  tick.ask = price_or(7, 0);
  tick.time_secs = now_unix;
  return tick;
}

std::vector<LiveTick> decode_hsm_data_items(std::span<const std::uint8_t> frame,
                                            std::size_t items_at, std::uint16_t item_count,
                                            HsmTopicStates& states,
                                            const TopicTickers& topic_tickers,
                                            const TickerHosts& ticker_hosts,
                                            std::int64_t now_unix) {
  std::vector<LiveTick> ticks;
  auto emit = [&](const HsmTopicState& state) {
    if (auto tick = fyers_topic_tick(state, now_unix)) ticks.push_back(std::move(*tick));
  };
  std::size_t pos = items_at;
  // Skipped items count towards item_count too. An early return keeps the ticks and state changes
  // of the items before it.
  for (std::size_t taken = 0; taken < item_count && pos < frame.size(); ++taken) {
    const std::size_t left = frame.size() - pos;
    switch (frame[pos]) {
      case 'L': {
        if (left < 7) return ticks;
        const std::uint16_t id = read_u16(frame, pos + 1);
        const std::int32_t value = read_i32(frame, pos + 3);
        pos += 7;
        const auto it = states.find(id);
        // This break leaves the switch, not the loop; pos has already moved on to the next item.
        if (it == states.end() || value == kHsmNoValue) break;
        it->second.values.slots[0] = value;
        emit(it->second);
        break;
      }
      case 'U': {
        if (left < 4) return ticks;
        const std::uint16_t id = read_u16(frame, pos + 1);
        const std::size_t count = frame[pos + 3];
        const auto it = states.find(id);
        if (it == states.end()) {
          pos += 4 + 4 * count;
          break;
        }
        HsmTopicState& state = it->second;
        // If the frame ends inside the values, those that fit are applied and may make a tick. The
        // one to three bytes left over are too few for another item, so the loop then ends.
        pos = read_values(frame, pos + 4, count, true, state.is_index, state.values);
        emit(state);
        break;
      }
      case 'S': {
        if (left < 4) return ticks;
        const std::uint16_t id = read_u16(frame, pos + 1);
        const std::size_t name_len = frame[pos + 3];
        const std::size_t count_at = pos + 4 + name_len;
        if (count_at >= frame.size()) return ticks;
        std::string topic = utf8_lossy(frame.subspan(pos + 4, name_len));
        const bool is_data = topic.starts_with("sf");
        const bool is_index = topic.starts_with("if");
        HsmValues values;
        std::size_t at =
            read_values(frame, count_at + 1, frame[count_at], is_data || is_index, is_index, values);
        // Nothing has been written to states yet, so a cut-off snapshot leaves the topic's
        // previous state intact.
        if (at != count_at + 1 + 4 * std::size_t{frame[count_at]} || at + 5 > frame.size()) {
          return ticks;  // values or the trailer cut off: the item is dropped
        }
        const std::uint16_t multiplier = read_u16(frame, at + 2);
        const std::uint8_t precision = frame[at + 4];
        at += 5;
        // Three length-prefixed strings close the item and are stepped over. A length running past
        // the frame only ends the outer loop; this snapshot still counts.
        for (int s = 0; s < 3 && at < frame.size(); ++s) at += 1 + std::size_t{frame[at]};
        pos = at;

        HsmTopicState state;
        const auto ticker = topic_tickers.find(topic);
        state.ticker = ticker != topic_tickers.end() ? ticker->second : topic;
        const auto host = ticker_hosts.find(state.ticker);
        state.host_symbol = host != ticker_hosts.end() ? host->second : state.ticker;
        state.topic = std::move(topic);
        state.values = values;
        state.multiplier = multiplier;
        state.precision = precision;
        state.is_index = is_index;
        emit(state);
        // Comes after emit because the state is moved from here. Replacing the entry drops old
        // fields that the new snapshot lacks.
        states.insert_or_assign(id, std::move(state));
        break;
      }
      default: return ticks;
    }
  }
  return ticks;
}

}  // namespace tarvine
