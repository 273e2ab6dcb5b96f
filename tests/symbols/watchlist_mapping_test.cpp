/*
 * Checks resolve_watchlist_symbols, which changes watchlist rows in place to carry a broker's
 * token and symbol and returns how many were resolved and which were not. Fixed cases on the
 * fixture master pin down single rules: the front month, the order of exchanges, lot sizes and the
 * fallback to a stored binding. The last test compares the function with reference_resolve, a
 * plain version of the same rules, on generated data. Because rows are changed by the call, each
 * run needs its own, while the master is only read.
 */
#include "core/symbols/watchlist_mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/symbols/normalize.h"
#include "core/symbols/ticker_naming.h"
#include "tests/symbols/master_fixture.h"

namespace tarvine {
namespace {

using namespace testing;

// Token, symbol and bindings stay empty, so a test can see whether the mapping filled them. The
// exchange is NSE even for futures and options, as it has no say in which contract is chosen.
WatchlistSymbol watch(std::string symbol, std::string kind, std::uint32_t lot_size = 1) {
  WatchlistSymbol w;
  w.amibroker_symbol = std::move(symbol);
  w.instrument_type = std::move(kind);
  w.exchange = "NSE";
  w.lot_size = lot_size;
  w.enabled = true;
  return w;
}

// The expiry day of the NIFTY January future, on which it is still live. The next date is the
// first on which the continuous ticker has to move on to February.
constexpr ist::CivilDate kJan25{2024, 1, 25};
constexpr ist::CivilDate kJan26{2024, 1, 26};

// A lower number wins. Case is ignored but blanks are not trimmed, so NSE with a leading blank
// ranks with the unknown exchanges at 2.
TEST(ExchangePriority, NseFamilyThenMcx) {
  const std::pair<const char*, int> cases[] = {
      {"NSE", 0}, {"nse_index", 0}, {"NSE_COM", 0}, {"IDX_I", 0}, {"NFO", 0}, {"MCX", 1},
      {"mcx", 1}, {"MCX_FO", 2},    {"BSE", 2},     {"BFO", 2},   {"CDS", 2}, {"BCD", 2},
      {"", 2},    {" NSE", 2},      {"idx_i ", 2},
  };
  for (const auto& [exchange, priority] : cases)
    EXPECT_EQ(exchange_priority(exchange), priority) << exchange;
}

struct MapCase {
  const char* symbol;
  const char* kind;
  // Matters only to tickers ending in -I; the others are looked up by name whether the contract
  // has expired or not.
  ist::CivilDate today;
  std::size_t expected_row;  // kFixtureRows: unresolved
};

TEST(ResolveWatchlistSymbols, PicksTheRightContract) {
  const auto master = fixture_master();
  const MapCase cases[] = {
      // Continuous rows take the nearest live future and roll the day after expiry.
      {"NIFTY-I", "FUT", kJan25, kNiftyJanFut},
      {"NIFTY-I", "FUT", kJan26, kNiftyFebFut},
      {"nifty 50-i", "EQ", {2024, 1, 1}, kNiftyJanFut},
      {"NIFTY-I", "FUT", {2024, 3, 1}, kFixtureRows},
      // Same expiry on "BFO" (listed first) and "NFO": the NSE family wins.
      {"BANKNIFTY-I", "FUT", kJan25, kBankJanFutNfo},
      // The monthly ticker and the dated one find the same January contract.
      {"NIFTY24JANFUT", "FUT", kJan25, kNiftyJanFut},
      {"NIFTY25JAN24FUT", "FUT", kJan25, kNiftyJanFut},
      // An expired future is still found by its own ticker, never as front month.
      {"NIFTY28DEC23FUT", "FUT", kJan25, kNiftyDecFut},
      {"NIFTY23DECFUT", "FUT", kJan25, kNiftyDecFut},
      // The NSE listing beats the BSE one listed before it; BSE alone is taken.
      {"RELIANCE", "EQ", kJan25, kRelianceNse},
      {"INFY", "EQ", kJan25, kInfyBse},
      // A kind mismatch only ranks candidates: the index row is taken for an EQ row.
      {"NIFTY", "EQ", kJan25, kNiftyIndex},
      {"Nifty 50", "INDEX", kJan25, kNiftyIndex},
      {"nifty bank", "INDEX", kJan25, kBankIndex},
      // The option, however it was typed; the NFO spellings beat the BFO one.
      {"NIFTY25JAN2424500CE", "OPT", kJan25, kCall1},
      {"nifty 24500 ce 25 jan 24", "OPT", kJan25, kCall1},
      {"NIFTY 24500 CE 25 JAN 2024", "CE", kJan25, kCall1},
      {" nse:nifty25jan2424500ce ", "OPT", kJan25, kCall1},
      {"Nifty\t24500.0 CE 25 Jan 24", "OPT", kJan25, kCall1},
      {"NIFTY25JAN2424500PE", "OPT", kJan25, kNiftyPut},
      {"CRUDEOIL-I", "FUT", kJan25, kFixtureRows},  // expired on the 19th
      {"CRUDEOIL-I", "FUT", {2024, 1, 19}, kCrudeFut},
      {"TCS", "EQ", kJan25, kFixtureRows},
  };
  for (const auto& c : cases) {
    std::vector<WatchlistSymbol> rows = {watch(c.symbol, c.kind)};
    const SymbolMapReport report = resolve_watchlist_symbols(rows, BrokerType::fyers, master, c.today);
    if (c.expected_row == kFixtureRows) {
      EXPECT_EQ(report.resolved, 0u) << c.symbol;
      ASSERT_EQ(report.unresolved.size(), 1u) << c.symbol;
      // The report holds the ticker after normalisation, so it is compared with the changed row
      // and not with the text typed in the case.
      EXPECT_EQ(report.unresolved[0], rows[0].amibroker_symbol);
      EXPECT_TRUE(rows[0].broker_token.empty()) << c.symbol;
      EXPECT_TRUE(rows[0].broker_bindings.empty()) << c.symbol;
      // There is no master row to compare with, and using kFixtureRows as an index below would
      // read past the end of the vector.
      continue;
    }
    const InstrumentRecord& want = master[c.expected_row];
    EXPECT_EQ(report.resolved, 1u) << c.symbol;
    EXPECT_TRUE(report.unresolved.empty()) << c.symbol;
    EXPECT_EQ(rows[0].broker_token, want.broker_token) << c.symbol;
    EXPECT_EQ(rows[0].broker_symbol, want.broker_symbol) << c.symbol;
    // Stops here if the binding is missing, since at() on the next line would throw.
    ASSERT_EQ(rows[0].broker_bindings.count(BrokerType::fyers), 1u) << c.symbol;
    EXPECT_EQ(rows[0].broker_bindings.at(BrokerType::fyers),
              (BrokerBinding{want.broker_token, want.broker_symbol}));
  }
}

TEST(ResolveWatchlistSymbols, EqualExpiryOnOneExchangeKeepsMasterOrder) {
  auto master = fixture_master();
  // The master is already normalised, so this puts both BANKNIFTY futures at exchange priority 0.
  // With the same expiry as well, only their order in the master is left to decide, and the first
  // one must win.
  master[kBankJanFutBfo].exchange = "NFO";
  std::vector<WatchlistSymbol> rows = {watch("BANKNIFTY-I", "FUT")};
  resolve_watchlist_symbols(rows, BrokerType::fyers, master, kJan25);
  EXPECT_EQ(rows[0].broker_token, master[kBankJanFutBfo].broker_token);
}

TEST(ResolveWatchlistSymbols, RewritesRowsAndReports) {
  const auto master = fixture_master();
  std::vector<WatchlistSymbol> rows = {
      watch("nifty-i", "EQ", 1),         // lot 1 takes the contract's 50
      watch("NIFTY24FEBFUT", "FUT", 75),  // a lot of 2 or more stays
      watch("nifty bank", "INDEX", 0),    // index lot 1 stays 0: the index row has lot 1
      watch("TCS", "EQ"),
      watch("TCS", "EQ"),                 // listed twice, reported twice
      watch("UNKNOWN-I", "EQ"),
  };
  rows[1].enabled = false;  // disabled rows are mapped too
  rows[3].broker_token = "kept";
  rows[3].broker_symbol = "kept too";
  rows[0].broker_bindings[BrokerType::dhan] = BrokerBinding{"d", "dd"};

  const SymbolMapReport report = resolve_watchlist_symbols(rows, BrokerType::fyers, master, kJan25);
  EXPECT_EQ(report.resolved, 3u);
  // Unresolved tickers come in watchlist order with duplicates kept, so the list can be matched
  // against the rows one by one.
  EXPECT_EQ(report.unresolved, (std::vector<std::string>{"TCS", "TCS", "UNKNOWN-I"}));

  EXPECT_EQ(rows[0].amibroker_symbol, "NIFTY-I");
  EXPECT_EQ(rows[0].instrument_type, "FUT");
  EXPECT_EQ(rows[0].lot_size, 50u);
  EXPECT_EQ(rows[0].broker_token, master[kNiftyJanFut].broker_token);
  // Another broker's binding is left alone.
  EXPECT_EQ(rows[0].broker_bindings.at(BrokerType::dhan), (BrokerBinding{"d", "dd"}));
  EXPECT_EQ(rows[0].exchange, "NSE");

  EXPECT_EQ(rows[1].lot_size, 75u);
  EXPECT_EQ(rows[1].broker_token, master[kNiftyFebFut].broker_token);
  EXPECT_FALSE(rows[1].enabled);

  EXPECT_EQ(rows[2].amibroker_symbol, "BANKNIFTY");
  EXPECT_EQ(rows[2].lot_size, 0u);

  // A row that finds neither a contract nor a binding keeps its old token. A filled token is thus
  // no sign of success; the report has to be asked.
  EXPECT_EQ(rows[3].broker_token, "kept");
  EXPECT_EQ(rows[3].broker_symbol, "kept too");
  // The -I ending sets the kind before the lookup, so the row is changed from EQ to FUT even
  // though no contract was found.
  EXPECT_EQ(rows[5].instrument_type, "FUT");
}

// On 1 March 2024 the last NIFTY future, of 29 February, has expired, so NIFTY-I finds nothing in
// the master and takes its binding. The binding is copied as it is: the token stays old although
// the contract it names is in the master. A row resolved this way counts as resolved but gets no
// lot size.
TEST(ResolveWatchlistSymbols, FallsBackToTheBrokersBinding) {
  const auto master = fixture_master();
  std::vector<WatchlistSymbol> rows = {watch("TCS", "EQ", 1), watch("NIFTY-I", "FUT", 1),
                                       watch("WIPRO", "EQ", 1)};
  rows[0].broker_bindings[BrokerType::fyers] = BrokerBinding{"NSE:TCS-EQ", "TCS-EQ"};
  rows[1].broker_bindings[BrokerType::fyers] = BrokerBinding{"old", "NIFTY24FEBFUT"};
  rows[2].broker_bindings[BrokerType::upstox] = BrokerBinding{"u", "WIPRO"};  // not this broker

  const SymbolMapReport report =
      resolve_watchlist_symbols(rows, BrokerType::fyers, master, ist::CivilDate{2024, 3, 1});
  EXPECT_EQ(report.resolved, 2u);
  EXPECT_EQ(report.unresolved, (std::vector<std::string>{"WIPRO"}));
  EXPECT_EQ(rows[0].broker_token, "NSE:TCS-EQ");
  EXPECT_EQ(rows[0].broker_symbol, "TCS-EQ");
  EXPECT_EQ(rows[0].lot_size, 1u);
  EXPECT_EQ(rows[1].broker_token, "old");
  EXPECT_TRUE(rows[2].broker_token.empty());

  // An empty master leaves every row to its binding; an empty watchlist reports nothing.
  std::vector<WatchlistSymbol> again = {watch("nifty bank", "INDEX")};
  const auto none = resolve_watchlist_symbols(again, BrokerType::fyers, {}, kJan25);
  EXPECT_EQ(none.resolved, 0u);
  EXPECT_EQ(none.unresolved, (std::vector<std::string>{"BANKNIFTY"}));
  std::vector<WatchlistSymbol> empty;
  EXPECT_EQ(resolve_watchlist_symbols(empty, BrokerType::fyers, master, kJan25), SymbolMapReport{});
}

// DhanHQ names its contracts 'NIFTY-Jan2030-FUT'; the rows still get the
// usual host tickers and the continuous, monthly and dated forms find them.
TEST(ResolveWatchlistSymbols, DhanDashedContracts) {
  // The name is left empty, so the base can come only from the dashed symbol. The ticker starts as
  // that same symbol, which shows that normalising replaces it.
  auto dhan_row = [](std::string token, std::string symbol, std::string exchange, std::string kind,
                     std::optional<std::string> expiry = std::nullopt,
                     std::optional<double> strike = std::nullopt) {
    // The symbol is copied here and not moved, because it is used again for the ticker below.
    InstrumentRecord r = fixture_row(std::move(token), symbol, "", std::move(exchange),
                                     std::move(kind), std::move(expiry), strike, 75);
    r.broker_type = BrokerType::dhan;
    r.amibroker_symbol = symbol;
    normalize_instrument_record(r);
    return r;
  };
  // The February future stands before the January one, so NIFTY-I is right only if the contracts
  // are ordered by expiry.
  const std::vector<InstrumentRecord> master = {
      dhan_row("IDX_I:13", "NIFTY", "IDX_I", "INDEX"),
      dhan_row("NSE_FNO:35002", "NIFTY-Feb2030-FUT", "NSE_FNO", "FUT", "2030-02-28 14:30:00"),
      dhan_row("NSE_FNO:35001", "NIFTY-Jan2030-FUT", "NSE_FNO", "FUT", "2030-01-31 14:30:00"),
      dhan_row("NSE_FNO:52175", "NIFTY-Jan2030-24000-CE", "NSE_FNO", "OPT", "2030-01-31 14:30:00",
               24000.0),
      dhan_row("MCX_COMM:234230", "CRUDEOIL-17Jan2030-FUT", "MCX", "FUT", "2030-01-17 23:30:00"),
      dhan_row("NSE_FNO:36001", "BAJAJ-AUTO-Jan2030-FUT", "NSE_FNO", "FUT", "2030-01-31 14:30:00"),
  };
  EXPECT_EQ(master[2].amibroker_symbol, "NIFTY31JAN30FUT");
  EXPECT_EQ(master[3].amibroker_symbol, "NIFTY31JAN3024000CE");
  EXPECT_EQ(master[4].amibroker_symbol, "CRUDEOIL17JAN30FUT");
  EXPECT_EQ(master[5].amibroker_symbol, "BAJAJ-AUTO31JAN30FUT");

  const struct {
    const char* symbol;
    const char* kind;
    const char* token;
  } cases[] = {
      {"NIFTY-I", "FUT", "NSE_FNO:35001"},
      {"NIFTY30JANFUT", "FUT", "NSE_FNO:35001"},
      {"NIFTY31JAN30FUT", "FUT", "NSE_FNO:35001"},
      {"NIFTY30FEBFUT", "FUT", "NSE_FNO:35002"},
      {"NIFTY31JAN3024000CE", "OPT", "NSE_FNO:52175"},
      {"CRUDEOIL-I", "FUT", "MCX_COMM:234230"},
      {"BAJAJ-AUTO-I", "FUT", "NSE_FNO:36001"},
      {"NIFTY", "INDEX", "IDX_I:13"},
  };
  for (const auto& c : cases) {
    std::vector<WatchlistSymbol> rows = {watch(c.symbol, c.kind)};
    // On 10 January 2030 each contract in the list is still live; the earliest, CRUDEOIL, expires
    // on the 17th.
    const auto report = resolve_watchlist_symbols(rows, BrokerType::dhan, master, {2030, 1, 10});
    EXPECT_EQ(report.resolved, 1u) << c.symbol;
    EXPECT_EQ(rows[0].broker_token, c.token) << c.symbol;
  }
}

// The mapping as its rules read: the whole master indexed, then each row looked up.
SymbolMapReport reference_resolve(std::vector<WatchlistSymbol>& rows, BrokerType broker,
                                  const std::vector<InstrumentRecord>& master,
                                  const ist::CivilDate& today) {
  // Master positions by upper-case ticker, in master order. A future can stand under two keys, its
  // own ticker and the monthly one.
  std::map<std::string, std::vector<std::size_t>> tickers;
  // For each base, the futures that have not expired, as master position and expiry date.
  std::map<std::string, std::vector<std::pair<std::size_t, ist::CivilDate>>> front;
  for (std::size_t i = 0; i < master.size(); ++i) {
    const InstrumentRecord& r = master[i];
    const std::string own = ascii_upper(r.amibroker_symbol);
    tickers[own].push_back(i);
    // The kind is compared exactly, so the master must be normalised beforehand; a raw FUTSTK
    // would be passed over here. A future without a readable expiry can still be found by its own
    // ticker, entered above.
    if (r.instrument_type != "FUT" || !r.expiry) continue;
    const auto d = parse_expiry_date(*r.expiry);
    if (!d) continue;
    const std::string b = underlying_symbol(r);
    const std::string monthly = monthly_future_symbol(b, *d);
    // A contract stored as NIFTY25JAN24FUT is also entered as NIFTY24JANFUT. The check avoids
    // entering it twice when its own ticker is already the monthly one.
    if (monthly != own) tickers[monthly].push_back(i);
    // The contract counts as live on its expiry day too. Expired futures are left out of the front
    // list only, so their tickers still work.
    if (*d >= today) front[b].emplace_back(i, *d);
  }
  for (auto& [base, list] : front) {
    // Nearest expiry first, then the better exchange. The sort must be stable so that contracts
    // equal in both keep their master order.
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
      if (a.second != b.second) return a.second < b.second;
      return exchange_priority(master[a.first].exchange) < exchange_priority(master[b.first].exchange);
    });
  }
  SymbolMapReport report;
  for (WatchlistSymbol& row : rows) {
    // Must come before the lookup, since both maps are keyed by canonical text and the ending
    // tested below may be typed in lower case.
    normalize_watchlist_symbol(row);
    const std::string s = ascii_upper(row.amibroker_symbol);
    std::optional<std::size_t> pick;
    if (s.size() >= 2 && s.ends_with("-I")) {
      // NIFTY-I is looked up as NIFTY. If that base has no live future, the ticker map is not
      // tried, and only a binding can still resolve the row.
      const auto it = front.find(canonical_base_symbol(s.substr(0, s.size() - 2)));
      if (it != front.end() && !it->second.empty()) pick = it->second.front().first;
    } else if (const auto it = tickers.find(s); it != tickers.end()) {
      // Higher than any real key, of which the largest is 1 and 2, so the first candidate is
      // accepted.
      std::pair<int, int> best{9, 9};
      for (const std::size_t i : it->second) {
        // The pair compares kind before exchange: a BFO row of the right kind, 0 and 2, beats an
        // NFO row of the wrong kind, 1 and 0. A wrong kind alone does not rule a candidate out.
        const std::pair<int, int> key{master[i].instrument_type == row.instrument_type ? 0 : 1,
                                      exchange_priority(master[i].exchange)};
        // Strictly less, so among equal candidates the one earliest in the master stays.
        if (key < best) {
          best = key;
          pick = i;
        }
      }
    }
    if (pick) {
      const InstrumentRecord& r = master[*pick];
      row.broker_token = r.broker_token;
      row.broker_symbol = r.broker_symbol;
      // A lot of 0 or 1 gives way to a contract lot above 1, so 1 becomes 50 for a NIFTY future,
      // while 75 would stay.
      if (row.lot_size < 2 && r.lot_size > 1) row.lot_size = r.lot_size;
      // Stored under this broker, so a later run whose master lacks the contract can fall back on
      // it. Bindings of other brokers are not touched.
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

TEST(ResolveWatchlistSymbols, AgreesWithThePlainRules) {
  // The fixed seed repeats the same data on each run with one standard library. Another library
  // may map the numbers differently, which does no harm because the expected results are computed
  // and not written down.
  std::mt19937 rng(7);
  auto num = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char* bases[] = {"NIFTY", "BANKNIFTY", "SBIN", "RELIANCE", "GOLD"};
  const char* exchanges[] = {"NSE", "NFO", "BSE", "BFO", "MCX", "nse_fo", "CDS"};
  const char* kinds[] = {"EQ", "FUT", "FUTSTK", "OPT", "INDEX"};
  const char* months[] = {"JAN", "FEB", "MAR"};
  std::vector<InstrumentRecord> master;
  for (int i = 0; i < 2000; ++i) {
    const std::string base = bases[num(0, 4)];
    const std::string month = months[num(0, 2)];
    // Days stop at 28, so the date exists in February as well.
    const std::string expiry = fmt::format("{:02}-{}-2024", num(1, 28), month);
    const int kind = num(0, 4);
    // Kinds 0 and 4, EQ and INDEX, get the bare base; the others get a monthly contract symbol.
    const std::string symbol = kind == 0 || kind == 4 ? base : base + "24" + month + "FUT";
    master.push_back(fixture_row("t" + std::to_string(i), symbol, base, exchanges[num(0, 6)],
                                 kinds[kind], num(0, 5) ? std::optional(expiry) : std::nullopt,
                                 std::nullopt, std::uint32_t(num(1, 100))));
  }
  for (auto& r : master) normalize_instrument_record(r);
  std::vector<WatchlistSymbol> rows;
  for (int i = 0; i < 300; ++i) {
    const std::string base = bases[num(0, 4)];
    const std::string month = months[num(0, 2)];
    std::string symbol;
    switch (num(0, 4)) {
      case 0: symbol = base; break;
      case 1: symbol = base + "-I"; break;
      case 2: symbol = base + "24" + month + "FUT"; break;
      // The day is drawn anew, so this ticker may or may not match a contract in the master.
      case 3: symbol = fmt::format("{}{:02}{}24FUT", base, num(1, 28), month); break;
      default: symbol = "nse:" + base + "-eq"; break;
    }
    rows.push_back(watch(symbol, kinds[num(0, 4)], std::uint32_t(num(0, 3))));
    // About a quarter of the rows carry a binding, which exercises the fallback as well as the
    // unresolved case.
    if (num(0, 3) == 0) rows.back().broker_bindings[BrokerType::fyers] = BrokerBinding{"b", "bb"};
  }
  // On the first date no contract has expired, on the second the January ones have, and on the
  // third none is live, as the latest possible expiry is 28 March. The -I rows then depend on
  // their bindings.
  for (const ist::CivilDate today : {ist::CivilDate{2024, 1, 1}, ist::CivilDate{2024, 2, 15},
                                     ist::CivilDate{2024, 4, 1}}) {
    // Both functions change the rows they are given, so each gets a fresh copy for each date.
    auto fast = rows;
    auto plain = rows;
    const auto got = resolve_watchlist_symbols(fast, BrokerType::fyers, master, today);
    const auto want = reference_resolve(plain, BrokerType::fyers, master, today);
    EXPECT_EQ(got, want);
    EXPECT_EQ(fast, plain);
    // Two empty results would agree as well; this makes sure that a good part of the 300 rows was
    // really mapped.
    EXPECT_GT(got.resolved, 100u);
  }
}

}  // namespace
}  // namespace tarvine
