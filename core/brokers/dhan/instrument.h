#pragma once
// DhanHQ instruments: a watchlist row resolved to (exchange segment, security id),
// and the instrument lists that the feed subscribes.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvine {

struct DhanInstrument {
  std::string exchange_segment;  // e.g. "IDX_I", "NSE_EQ", "NSE_FNO", "MCX_COMM"
  std::string security_id;       // decimal digits

  bool operator==(const DhanInstrument&) const = default;
};

// Row's broker token and host ticker -> instrument; nothing when neither the
// index names, a "prefix:id" token nor a bare numeric id fits.
std::optional<DhanInstrument> resolve_dhan_instrument(std::string_view broker_token,
                                                      std::string_view symbol);

struct DhanInstrumentSplit {
  std::vector<DhanInstrument> index;   // segment exactly "IDX_I"
  std::vector<DhanInstrument> others;  // everything else
};
DhanInstrumentSplit split_dhan_index_instruments(std::span<const DhanInstrument> instruments);

// [{"ExchangeSegment": segment, "SecurityId": id}, ...] in input order.
nlohmann::json dhan_instrument_list_json(std::span<const DhanInstrument> run);

// Compact JSON, keys in byte order; a text that is not UTF-8 is written with
// replacement characters instead of throwing.
std::string dhan_json_text(const nlohmann::json& value);

// Segment name of a feed packet's exchange segment code.
std::string_view dhan_segment_name(unsigned code);

// Upper-casing as Unicode does it, for texts compared with ASCII constants:
// ASCII letters plus the few non-ASCII letters whose upper case is ASCII
// (dotless i, long s, sharp s, the Latin ligatures); other bytes unchanged.
std::string dhan_upper(std::string_view text);

}  // namespace tarvine
