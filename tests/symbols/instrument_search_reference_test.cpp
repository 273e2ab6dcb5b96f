// The search against a plain reading of its rules, on a generated master:
// every row the rules match is found, de-duplicated and ordered the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/symbols/instrument_search.h"
#include "core/symbols/words.h"
#include "tests/symbols/master_fixture.h"

namespace tarvine {
namespace {

using namespace testing;

// Generated expiries run from 2024-01-01 to 2024-03-28, so on this date some January contracts
// have already expired and the filter has rows to drop.
constexpr ist::CivilDate kToday{2024, 1, 22};

// Builds 3000 rows from one seed. The evaluation order of call arguments and the numbers
// uniform_int_distribution draws are left to the toolchain, so the same seed can give other rows
// elsewhere; the comparison still holds because both sides read the same master.
std::vector<InstrumentRecord> generated_master(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](std::initializer_list<const char*> xs) {
    return std::string(*(xs.begin() + std::uniform_int_distribution<std::size_t>(0, xs.size() - 1)(rng)));
  };
  auto num = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<InstrumentRecord> m;
  for (int i = 0; i < 3000; ++i) {
    // Bases such as NSE, CE, PEL and FUTURE contain exchange, side or kind words, so a query word
    // can also match in a field it was not typed for.
    const std::string base = pick({"NIFTY", "BANKNIFTY", "RELIANCE", "SBIN", "NSE", "CE", "PEL",
                                   "INFY", "M&M", "CRUDEOIL", "FUTURE", "OPTI"});
    const std::string exchange = pick({"NSE", "NFO", "BSE", "BFO", "MCX", "NSE_INDEX", "CDS", "XYZ"});
    // Kinds 3 and 4 both reach the default branch, as calls and puts, so about two rows in five
    // are options.
    const int kind = num(0, 4);
    const std::string day = std::to_string(num(1, 28));
    const std::string expiry = fmt::format("2024-{:02}-{:02}", num(1, 3), num(1, 28));
    const int strike = num(1, 60) * 50;
    switch (kind) {
      case 0:
        m.push_back(fixture_row(std::to_string(i), base + (num(0, 1) ? "-EQ" : ""),
                                base + " LTD " + std::to_string(num(0, 9)), exchange, "EQ"));
        break;
      case 1:
        m.push_back(fixture_row(std::to_string(i), "NSE:" + base + "-INDEX", base, exchange, "INDEX"));
        break;
      case 2:
        m.push_back(fixture_row(std::to_string(i), base + "24JANFUT", base, exchange, "FUT", expiry,
                                std::nullopt, 50));
        break;
      default:
        m.push_back(fixture_row(std::to_string(i),
                                base + "24JAN" + std::to_string(strike) + (kind == 3 ? "CE" : "PE"),
                                num(0, 3) ? base : base + " " + day, exchange,
                                pick({"OPT", "CE", "PE", "OPTSTK"}), expiry, strike + 0.5 * num(0, 1), 50));
        break;
    }
  }
  for (auto& r : m) normalize_instrument_record(r);
  return m;
}

// Matching, straight from the rules, on the entry's own texts.
bool reference_match(const SymbolSearchEntry& e, const std::vector<std::string>& tokens) {
  // Every word has to match: one miss rejects the entry, and an empty list accepts it.
  for (const std::string& t : tokens) {
    const auto c = t.find(':');
    if (c == std::string::npos) {
      if (e.haystack.find(t) == std::string_view::npos) return false;
      continue;
    }
    // NSE_INDEX:NSE splits into NSE_INDEX, tested against the exchange and its label, and NSE,
    // looked up in the haystack. With BFO: the rest is empty and the exchange alone decides.
    const std::string_view prefix = std::string_view(t).substr(0, c);
    const std::string_view rest = std::string_view(t).substr(c + 1);
    if (prefix.empty()) return false;
    if (!e.exchange.starts_with(prefix) && e.exchange_label.find(prefix) == std::string_view::npos)
      return false;
    if (!rest.empty() && e.haystack.find(rest) == std::string_view::npos) return false;
  }
  return true;
}

// Takes the filter and the score from the searched code itself; matching, de-duplication, order
// and limit are worked out here. A wrong score would pass this test, so the scores need fixed
// expectations of their own.
std::vector<std::string> reference_symbols(const SymbolSearchIndex& index, std::string_view query,
                                           std::string_view exchange, std::string_view segment,
                                           std::size_t limit) {
  std::vector<std::string> tokens;
  const std::string q = ascii_upper(trim_view(query));
  for (const auto w : symbols::split_words(q)) tokens.push_back(normalize_query_token(w));
  using Key = std::tuple<std::int64_t, std::int64_t, int, int>;  // -key, days, kind, exchange
  std::map<std::pair<std::string, std::string>, std::pair<Key, std::size_t>> best;
  for (std::size_t i = 0; i < index.size(); ++i) {
    const SymbolSearchEntry& e = index[i];
    if (!search_filter_matches(kToday, exchange, segment, e)) continue;
    const bool match = reference_match(e, tokens);
    const auto rank = rank_search_entry(index, query, i, kToday);
    // An EXPECT, because ASSERT macros return void and cannot stand in a function with a result.
    // The next line then skips an entry on which the two sides disagree.
    EXPECT_EQ(match, rank.has_value()) << query << " #" << i << " " << e.haystack;
    if (!match || !rank) continue;
    const Key key{-rank->key, rank->days, rank->kind_class, rank->exchange_class};
    const auto pair = std::make_pair(std::string(e.symbol), std::string(e.exchange));
    const auto it = best.find(pair);
    // The strict comparison keeps the earlier row when two rows of one symbol and exchange have
    // equal keys.
    if (it == best.end() || key < it->second.first) best[pair] = {key, i};
  }
  std::vector<std::tuple<Key, std::string>> ordered;
  for (const auto& [pair, kept] : best) ordered.emplace_back(kept.first, pair.first);
  std::sort(ordered.begin(), ordered.end());
  std::vector<std::string> out;
  for (const auto& [key, symbol] : ordered) {
    // The limit counts de-duplicated, sorted results, so it must not be applied while rows are
    // still being collected.
    if (out.size() == limit) break;
    out.push_back(symbol);
  }
  return out;
}

TEST(InstrumentSearchReference, AgreesWithThePlainRules) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    const auto master = generated_master(seed);
    const auto index = build_symbol_search_index(master);
    std::vector<std::string> queries;
    for (const std::string typed : {"nifty 1500 ce", "nse:reliance", "bfo:", "reliance fut",
                                    "m&m", "banknifty put", "sbin 24", "ltd 7", "crudeoil 2024-02",
                                    "cel", "e pe", "nse_index:nse", "opti 10", "25opt", "cds:x"}) {
      // Queries grow letter by letter, as if typed: "nse:reliance" gives "n", "nse", "nse:",
      // "nse:r" and so on. The length starts at 1 because an empty query has no rank, though the
      // plain rules would accept it.
      for (std::size_t n = 1; n <= typed.size(); ++n) queries.push_back(typed.substr(0, n));
    }
    for (const auto& query : queries) {
      for (const auto& [exchange, segment] :
           {std::pair{"ALL", "ALL"}, std::pair{"NFO", "OPTIONS"}, std::pair{"", "FUTURES"}}) {
        const auto rows = search_instruments(index, query, exchange, segment, kToday, 40);
        std::vector<std::string> got;
        for (const std::size_t r : rows) got.push_back(std::string(index[r].symbol));
        EXPECT_EQ(got, reference_symbols(index, query, exchange, segment, 40))
            << "seed " << seed << " query '" << query << "' " << exchange << "/" << segment;
      }
    }
  }
}

}  // namespace
}  // namespace tarvine
