#pragma once
// Kotak Neo's scrip vocabulary: a watchlist row -> segment, token and index
// flag, as the SFeed stream and the historical API name instruments.

#include <optional>
#include <string>
#include <string_view>

namespace tarvine {

struct KotakScrip {
  std::string segment;  // "nse_cm", "nse_fo", "bse_cm", ...
  std::string token;    // instrument token text
  bool is_index = false;
  bool operator==(const KotakScrip&) const = default;
};

// Named indices first (by token forms or host ticker), then "segment:token"
// or "segment|token" with the segment's aliases; nothing when unplaceable.
std::optional<KotakScrip> resolve_kotak_scrip(std::string_view broker_token,
                                              std::string_view amibroker_symbol);

// The cash tokens that are indices: nse_cm 26000, 26009, 26037, 26074, 26017,
// 26014; bse_cm 1, 12.
bool is_kotak_index_token(std::string_view segment, std::string_view token);

// Segment part of a token text (any case, blanks around) -> segment name.
std::optional<std::string> kotak_segment_alias(std::string_view part);

}  // namespace tarvine
