/*
 * Gives watchlist rows one broker's token and symbol by matching their tickers against that
 * broker's master. Rows are normalised first, and the keys they yield decide what a single pass
 * over the master collects: candidate rows for plain tickers, and the best future so far for the
 * bases of '-I' tickers. A second loop over the rows then picks a master row per key and copies
 * its data, falls back to the binding stored for the broker, or reports the ticker as unresolved.
 * Master rows are carried as indices, and their ascending order settles ties.
 */
#include "core/symbols/watchlist_mapping.h"

#include <functional>
#include <optional>
#include <unordered_map>

#include "core/base/text.h"
#include "core/symbols/normalize.h"
#include "core/symbols/ticker_naming.h"

namespace tarvine {
namespace {

bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

bool has_lower(std::string_view s) {
  for (const char c : s) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

bool is_continuous(std::string_view s) { return s.size() >= 2 && ends_with(s, "-I"); }

// The nearest live future of one base: earliest expiry, then exchange
// priority, then master order.
struct FrontMonth {
  std::size_t row = 0;
  std::int64_t day = 0;
  std::uint8_t priority = 0;
  bool found = false;

  void offer(std::size_t candidate, std::int64_t d, std::uint8_t p) {
    // Replaces the held row only for a strictly better one, so a full tie keeps the earlier master
    // row. With day 19747 and priority 0 held, day 19747 with priority 1 is refused, while day
    // 19740 wins at any priority.
    if (found && (d > day || (d == day && p >= priority))) return;
    row = candidate;
    day = d;
    priority = p;
    found = true;
  }
};

// Together with std::equal_to<> this lets find() take a string_view without building a std::string
// for each master row.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// Tickers and bases that the watchlist asks for. Only those are indexed: the
// result is the same as indexing the whole master, at a fraction of the cost.
struct Wanted {
  TextMap<std::vector<std::size_t>> tickers;
  TextMap<FrontMonth> bases;
};

// Fills only keys that are already in `wanted`, so the caller has to insert them all beforehand.
void index_master(Wanted& wanted, const std::vector<InstrumentRecord>& master,
                  std::int64_t today) {
  // `own` may view this string for the rest of an iteration, so it must outlive the block that
  // fills it.
  std::string upper;
  for (std::size_t i = 0; i < master.size(); ++i) {
    const InstrumentRecord& r = master[i];
    std::string_view own = r.amibroker_symbol;
    if (has_lower(own)) {
      upper = ascii_upper(own);
      own = upper;
    }
    if (!wanted.tickers.empty()) {
      if (auto it = wanted.tickers.find(own); it != wanted.tickers.end()) {
        it->second.push_back(i);
      }
    }
    if (r.instrument_type != "FUT" || !r.expiry) continue;
    const auto date = parse_expiry_date(*r.expiry);
    if (!date) continue;
    const std::string base = underlying_symbol(r);
    if (!wanted.tickers.empty()) {
      const std::string monthly = monthly_future_symbol(base, *date);
      // A future is listed under its monthly name too: NIFTY25JAN24FUT is also found as
      // NIFTY24JANFUT. The comparison keeps a row from entering the same list twice.
      if (monthly != own) {
        if (auto it = wanted.tickers.find(monthly); it != wanted.tickers.end()) {
          it->second.push_back(i);
        }
      }
    }
    const std::int64_t day = ist::days_from_civil(*date);
    // A future that expires today still counts. Expired ones were already listed by ticker above,
    // so only '-I' rows pass them over.
    if (day < today) continue;
    if (auto it = wanted.bases.find(base); it != wanted.bases.end()) {
      it->second.offer(i, day, exchange_priority(r.exchange));
    }
  }
}

// Same kind first, then the NSE family, then master order.
std::optional<std::size_t> pick_candidate(const std::vector<std::size_t>& candidates,
                                          const std::vector<InstrumentRecord>& master,
                                          std::string_view kind) {
  std::optional<std::size_t> best;
  int best_rank = 0;
  for (const std::size_t i : candidates) {
    const InstrumentRecord& r = master[i];
    // Priorities stay below 4, so the kind outweighs the exchange: a matching MCX row ranks 1 and
    // beats an NFO row of another kind, which ranks 4.
    const int rank = (r.instrument_type == kind ? 0 : 1) * 4 + exchange_priority(r.exchange);
    if (!best || rank < best_rank) {
      best = i;
      best_rank = rank;
    }
  }
  return best;
}

}  // namespace

std::uint8_t exchange_priority(std::string_view exchange) {
  const std::string u = ascii_upper(exchange);
  if (u.starts_with("NSE") || u == "IDX_I" || u == "NFO") return 0;
  if (u == "MCX") return 1;
  return 2;
}

SymbolMapReport resolve_watchlist_symbols(std::vector<WatchlistSymbol>& rows, BrokerType broker,
                                          const std::vector<InstrumentRecord>& master,
                                          const ist::CivilDate& today) {
  // Normalising a row depends on nothing in the master, so it runs first and
  // tells the index pass which tickers and bases to keep.
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  Wanted wanted;
  for (WatchlistSymbol& row : rows) {
    // May rewrite the ticker, so it has to run before the key is taken from it.
    normalize_watchlist_symbol(row);
    std::string s = ascii_upper(row.amibroker_symbol);
    if (is_continuous(s)) {
      // The lookup in the second loop must build the base in the same way. Rows that share a base
      // share one entry.
      wanted.bases.try_emplace(canonical_base_symbol(std::string_view(s).substr(0, s.size() - 2)));
    } else {
      wanted.tickers.try_emplace(s);
    }
    keys.push_back(std::move(s));
  }
  if (!rows.empty()) index_master(wanted, master, ist::days_from_civil(today));

  SymbolMapReport report;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    WatchlistSymbol& row = rows[k];
    const std::string& s = keys[k];
    std::optional<std::size_t> pick;
    if (is_continuous(s)) {
      const auto it =
          wanted.bases.find(canonical_base_symbol(std::string_view(s).substr(0, s.size() - 2)));
      if (it != wanted.bases.end() && it->second.found) pick = it->second.row;
    } else if (const auto it = wanted.tickers.find(s); it != wanted.tickers.end()) {
      pick = pick_candidate(it->second, master, row.instrument_type);
    }

    if (pick) {
      const InstrumentRecord& r = master[*pick];
      row.broker_token = r.broker_token;
      row.broker_symbol = r.broker_symbol;
      // A lot size of 2 or more in the row is kept; a smaller one gives way to a master value
      // above 1.
      if (row.lot_size < 2 && r.lot_size > 1) row.lot_size = r.lot_size;
      row.broker_bindings[broker] = BrokerBinding{r.broker_token, r.broker_symbol};
      ++report.resolved;
    } else if (const auto b = row.broker_bindings.find(broker); b != row.broker_bindings.end()) {
      row.broker_token = b->second.broker_token;
      row.broker_symbol = b->second.broker_symbol;
      ++report.resolved;
    } else {
      report.unresolved.push_back(row.amibroker_symbol);
    }
  }
  return report;
}

}  // namespace tarvine
