#pragma once
// Kotak Neo SFeed binary frames: records laid end to end, little-endian,
// decoded into quotes with the per-segment price divisor of the session.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvine {

struct SFeedQuote {
  std::string segment;
  std::string token;
  double last_price = 0;
  std::uint64_t last_qty = 0;
  double open = 0, high = 0, low = 0, close = 0;
  std::uint64_t volume = 0;
  std::uint64_t open_interest = 0;
  std::int64_t exchange_time = 0;  // Unix seconds; 0 or less: not given
  bool operator==(const SFeedQuote&) const = default;
};

// Segment name (lower case) -> divisor above 0, from the session reply.
using SFeedDividerMap = std::map<std::string, double, std::less<>>;

// Segment code -> name: 2 nse_fo, 3 cde_fo, 4 nse_com, 5 bse_cm, 6 bse_fo,
// 7 bse_cd, 8 bse_co, 9 mcx_fo, 10 ncd_co, any other nse_cm.
std::string_view sfeed_segment_name(std::uint8_t code);

// The map's divisor when above 0, else 10,000,000 for cde_fo and bse_cd, else 100.
double sfeed_divisor(const SFeedDividerMap& dividers, std::string_view segment);

// Quotes in record order. A truncated record ends the frame; unknown kinds,
// short payloads and quotes without a positive last price are skipped.
std::vector<SFeedQuote> decode_sfeed_frame(std::span<const std::uint8_t> frame,
                                           const SFeedDividerMap& dividers);
std::vector<SFeedQuote> decode_sfeed_frame(std::string_view frame, const SFeedDividerMap& dividers);

}  // namespace tarvine
