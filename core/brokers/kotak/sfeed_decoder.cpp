/*
 * Cuts a binary frame into length-prefixed records and turns the ones it knows into quotes.
 * decode_sfeed_frame reads the record header, gets the segment and price divisor from it, and
 * picks a payload decoder by kind and sub-kind. The payload decoders check the length once and
 * then read fixed offsets; they leave the segment for the frame loop to fill in. Nothing is kept
 * between frames.
 */
#include "core/brokers/kotak/sfeed_decoder.h"

#include <array>
#include <cstring>
#include <optional>

namespace tarvine {
namespace {

constexpr std::size_t kHeaderLen = 9;
constexpr std::uint16_t kIndexKind = 7207;
constexpr std::uint16_t kQuoteKind = 7208;
constexpr std::size_t kIndexPayload = 62;
constexpr std::size_t kQuotePayload = 45;
constexpr std::size_t kFullPayload = 135;

// Little-endian reads at fixed offsets; callers check the length first.
template <class T>
T read_le(std::span<const std::uint8_t> bytes, std::size_t at) {
  using U = std::make_unsigned_t<T>;
  // The bytes are gathered in an unsigned value, so shifting never touches a sign bit, and the
  // bits are then copied into T. Four FF bytes read as int32 give -1, on a host of either byte
  // order.
  U value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<U>(static_cast<U>(bytes[at + i]) << (8 * i));
  T out;
  std::memcpy(&out, &value, sizeof(T));
  return out;
}

// A plain cast would turn -1 into a huge count, so negatives become 0.
std::uint64_t non_negative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

// Prices are signed 32-bit integers: 2500050 with divisor 100 gives 25000.5. Quantity, volume and
// open interest keep their zero defaults.
std::optional<SFeedQuote> decode_index(std::span<const std::uint8_t> p, double div) {
  if (p.size() < kIndexPayload) return std::nullopt;
  SFeedQuote q;
  q.token = std::to_string(read_le<std::uint32_t>(p, 0));
  q.last_price = read_le<std::int32_t>(p, 4) / div;
  q.open = read_le<std::int32_t>(p, 8) / div;
  q.high = read_le<std::int32_t>(p, 12) / div;
  q.low = read_le<std::int32_t>(p, 16) / div;
  q.close = read_le<std::int32_t>(p, 20) / div;
  q.exchange_time = read_le<std::int64_t>(p, 24);
  return q;
}

// The last price is 64 bits wide here, while open, high and low are 32. Open interest stays 0.
std::optional<SFeedQuote> decode_quote(std::span<const std::uint8_t> p, double div) {
  if (p.size() < kQuotePayload) return std::nullopt;
  SFeedQuote q;
  q.token = std::to_string(read_le<std::uint32_t>(p, 0));
  q.last_price = static_cast<double>(read_le<std::int64_t>(p, 4)) / div;
  q.last_qty = read_le<std::uint32_t>(p, 12);
  q.exchange_time = static_cast<std::int64_t>(non_negative(read_le<std::int64_t>(p, 16)));
  q.volume = read_le<std::uint32_t>(p, 24);
  q.open = read_le<std::int32_t>(p, 28) / div;
  q.high = read_le<std::int32_t>(p, 32) / div;
  q.low = read_le<std::int32_t>(p, 36) / div;
  // The feed sends this record's close as a plain number.
  q.close = static_cast<double>(read_le<std::uint32_t>(p, 41));
  return q;
}

std::optional<SFeedQuote> decode_full(std::span<const std::uint8_t> p, double div) {
  if (p.size() < kFullPayload) return std::nullopt;
  SFeedQuote q;
  q.token = std::to_string(read_le<std::uint32_t>(p, 0));
  q.volume = non_negative(read_le<std::int64_t>(p, 20));
  const std::int64_t t28 = read_le<std::int64_t>(p, 28);
  const std::int64_t t36 = read_le<std::int64_t>(p, 36);
  // The time at offset 28 is preferred; when it is not positive, the one at 36 is used, with
  // negatives turned into 0.
  q.exchange_time = t28 > 0 ? t28 : static_cast<std::int64_t>(non_negative(t36));
  // The order in this payload is open, close, high, low, unlike in the index payload.
  q.open = read_le<std::uint32_t>(p, 44) / div;
  q.close = read_le<std::uint32_t>(p, 48) / div;
  q.high = read_le<std::uint32_t>(p, 52) / div;
  q.low = read_le<std::uint32_t>(p, 56) / div;
  q.last_price = read_le<std::uint32_t>(p, 60) / div;
  q.last_qty = non_negative(read_le<std::int64_t>(p, 64));
  q.open_interest = read_le<std::uint32_t>(p, 94);
  return q;
}

}  // namespace

std::string_view sfeed_segment_name(std::uint8_t code) {
  switch (code) {
    case 2: return "nse_fo";
    case 3: return "cde_fo";
    case 4: return "nse_com";
    case 5: return "bse_cm";
    case 6: return "bse_fo";
    case 7: return "bse_cd";
    case 8: return "bse_co";
    case 9: return "mcx_fo";
    case 10: return "ncd_co";
    default: return "nse_cm";
  }
}

double sfeed_divisor(const SFeedDividerMap& dividers, std::string_view segment) {
  // The sign test guards the division in the decoders even if a map holds a zero.
  if (const auto it = dividers.find(segment); it != dividers.end() && it->second > 0) return it->second;
  if (segment == "cde_fo" || segment == "bse_cd") return 10'000'000.0;
  return 100.0;
}

std::vector<SFeedQuote> decode_sfeed_frame(std::span<const std::uint8_t> frame,
                                           const SFeedDividerMap& dividers) {
  std::vector<SFeedQuote> out;
  std::size_t p = 0;
  // The subtraction cannot wrap, because p advances just by lengths already checked against the
  // remaining bytes.
  while (frame.size() - p >= kHeaderLen) {
    const std::size_t len = read_le<std::uint16_t>(frame, p);
    // A length below the header size gives no reliable start for the next record, and a length of
    // 0 would loop forever.
    if (len < kHeaderLen || len > frame.size() - p) break;
    const auto record = frame.subspan(p, len);
    // Advancing before the checks below lets each `continue` skip a single record and go on with
    // the next.
    p += len;
    const std::uint16_t kind = read_le<std::uint16_t>(record, 2);
    const std::string_view segment = sfeed_segment_name(record[4]);
    const std::uint8_t sub_kind = record[5];
    const std::size_t name_len = record[8];
    // The payload starts after a name of variable length: with a 4-byte name it begins at byte 13
    // of the record.
    if (kHeaderLen + name_len > len) continue;
    const auto payload = record.subspan(kHeaderLen + name_len);
    const double div = sfeed_divisor(dividers, segment);
    std::optional<SFeedQuote> quote;
    if (kind == kIndexKind) {
      quote = decode_index(payload, div);
    } else if (kind == kQuoteKind && sub_kind == 1) {
      quote = decode_quote(payload, div);
    } else if (kind == kQuoteKind &&
               (sub_kind == 2 || sub_kind == 4 || sub_kind == 8 || sub_kind == 16)) {
      quote = decode_full(payload, div);
    }
    if (!quote || !(quote->last_price > 0)) continue;
    quote->segment = std::string(segment);
    out.push_back(std::move(*quote));
  }
  return out;
}

std::vector<SFeedQuote> decode_sfeed_frame(std::string_view frame, const SFeedDividerMap& dividers) {
  return decode_sfeed_frame(
      std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()), dividers);
}

}  // namespace tarvine
