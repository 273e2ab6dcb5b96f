#pragma once
// AliceBlue names an instrument by exchange code and numeric token; these
// turn a watchlist row into that pair.

#include <optional>
#include <string>
#include <string_view>

namespace tarvine {

struct AliceBlueScrip {
  std::string exchange;  // NSE, NFO, BSE, BFO, MCX, CDS or BCD
  std::string token;     // decimal digits
  bool is_index = false;
  bool operator==(const AliceBlueScrip&) const = default;
};

// True for NSE 26000, 26009, 26014, 26017, 26037, 26074 and BSE 1, 12;
// compared as given (case-sensitive, untrimmed).
bool is_aliceblue_index(std::string_view exchange, std::string_view token);

// From a row's broker token and host symbol: index names first, then
// "exchange:token" / "exchange|token", six well-known equities by name, a bare
// number as an NSE token; otherwise nothing.
std::optional<AliceBlueScrip> aliceblue_scrip_for(std::string_view broker_token,
                                                  std::string_view host_symbol);

}  // namespace tarvine
