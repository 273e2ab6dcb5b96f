/*
 * Checks how watchlist rows are turned into the numeric instrument tokens that the Kite stream
 * subscribes to. `kite_instrument_token` resolves one pair of token text and symbol,
 * `kite_row_token` decides which texts of a row are tried and in what order, and
 * `kite_stream_targets` applies this to a whole list. Its result has the distinct tokens in row
 * order and, for each, the key and host ticker its ticks will carry.
 */
#include "core/brokers/zerodha/kite_tokens.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

TEST(KiteInstrumentToken, IndexNamesTokenFormsAndDigits) {
  // Known index names and forms come before plain digits: `IDX_I:13` gives 256265, not 13. Letter
  // case and outer spaces do not matter. Otherwise the text after the colon must be a whole number
  // that fits 32 bits, with a plus sign allowed, so 4294967295 passes and 4294967296 gives
  // nothing.
  const struct {
    const char* token;
    const char* symbol;
    std::optional<std::uint32_t> want;
  } cases[] = {
      {"NSE:256265", "", 256265},
      {"  256265  ", "", 256265},
      {"NSE:INFY", "", std::nullopt},
      {"NSE:-5", "", std::nullopt},
      {"NSE:+12", "", 12},
      {"NSE: 408065 ", "", 408065},
      {"", "nifty bank", 260105},
      {"IDX_I:13", "SENSEX", 256265},  // NIFTY is tried first
      {"", "NIFTY 50 ", 256265},
      {"4294967296", "", std::nullopt},
      {"4294967295", "", 4294967295u},
      {"+", "", std::nullopt},
      {"", "", std::nullopt},
      {"nse_index|nifty fin service", "", 257801},
      {"IDX_I:442", "", 288009},
      {"", "india vix", 264969},
      {"", "NIFTY NEXT 50", 270857},
      {"BSE_INDEX|SENSEX", "", 265},
      {"", "bankex-i", 274441},
      {"IDX_I:99", "", 99},          // not an index form: the digits after ':'
      {"NIFTY", "", std::nullopt},   // symbol forms are not token forms
      {"NSE:12:34", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kite_instrument_token(c.token, c.symbol), c.want) << c.token << " / " << c.symbol;
  }
}

// `host` fills `amibroker_symbol`, the name under which ticks are reported.
WatchlistSymbol row(std::string token, std::string symbol, std::string host, bool enabled = true) {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.broker_symbol = std::move(symbol);
  r.amibroker_symbol = std::move(host);
  r.enabled = enabled;
  return r;
}

TEST(KiteStreamTargets, RowsBecomeDistinctTokensWithTheirKeys) {
  // The row's own token is in another broker's form and would resolve to 1594. Only the Zerodha
  // binding leads to 408065.
  WatchlistSymbol bound = row("NSE_EQ:1594", "INFY", "INFY-BOUND");
  bound.broker_bindings[BrokerType::zerodha] = {"NSE:408065", "INFY"};
  const std::vector<WatchlistSymbol> rows = {
      row("256265", "", "NIFTY-A"),
      row("NSE:256265", "", "NIFTY-B"),       // same token: the first row wins
      row("NSE:738561", "RELIANCE", "RELIANCE"),
      row("NSE:", "", "NIFTY"),               // no number: the host ticker names the index
      row("NSE:2953217", "TCS", "TCS", false),  // disabled
      row("junk", "", "UNKNOWN"),             // unresolvable: skipped
      bound,
  };
  const auto targets = kite_stream_targets(rows);
  // Tokens keep the order of the rows that first gave them. The fourth row resolves to 256265 too,
  // but that token is already taken, so it adds nothing.
  EXPECT_EQ(targets.tokens, (std::vector<std::uint32_t>{256265, 738561, 408065}));
  // The key is the token text as the row wrote it, without an added exchange prefix. For the bound
  // row it is the binding's text, while the ticker still comes from the row.
  EXPECT_EQ(targets.entries.at(256265), (KiteTokenEntry{"256265", "NIFTY-A"}));
  EXPECT_EQ(targets.entries.at(738561), (KiteTokenEntry{"NSE:738561", "RELIANCE"}));
  EXPECT_EQ(targets.entries.at(408065), (KiteTokenEntry{"NSE:408065", "INFY-BOUND"}));

  // The same row on its own, since the first row hid its result above. The number comes from the
  // ticker, yet the key stays `NSE:`.
  const auto index_row = kite_stream_targets({row("NSE:", "", "NIFTY")});
  EXPECT_EQ(index_row.entries.at(256265), (KiteTokenEntry{"NSE:", "NIFTY"}));
}

TEST(KiteStreamTargets, NothingResolvedStreamsNifty) {
  // Three ways to end up with no token: no rows at all, a valid row that is disabled, and an
  // enabled row that cannot be resolved.
  for (const auto& rows : {std::vector<WatchlistSymbol>{},
                           std::vector<WatchlistSymbol>{row("NSE:408065", "", "INFY", false)},
                           std::vector<WatchlistSymbol>{row("x", "", "y")}}) {
    const auto targets = kite_stream_targets(rows);
    EXPECT_EQ(targets.tokens, (std::vector<std::uint32_t>{256265}));
    EXPECT_EQ(targets.entries.at(256265), (KiteTokenEntry{"NSE:256265", "NIFTY"}));
  }
}

// One row is changed step by step, so each binding is tested against the token that would win
// without it.
TEST(KiteRowToken, BindingWinsThenOwnTokenThenHostTicker) {
  WatchlistSymbol r = row("NSE:738561", "RELIANCE", "RELIANCE");
  EXPECT_EQ(kite_row_token(r), 738561u);
  // A binding may name an index instead of giving a number.
  r.broker_bindings[BrokerType::zerodha] = {"NSE_INDEX|NIFTY 50", ""};
  EXPECT_EQ(kite_row_token(r), 256265u);
  r.broker_bindings[BrokerType::dhan] = {"1", ""};  // another broker's binding is not read
  EXPECT_EQ(kite_row_token(r), 256265u);
  EXPECT_EQ(kite_row_token(row("", "", "BANKNIFTY")), 260105u);
  // As a last resort the host ticker helps only for known indices; a share's name has no token to
  // offer.
  EXPECT_EQ(kite_row_token(row("", "", "RELIANCE")), std::nullopt);
}

}  // namespace
}  // namespace tarvine
