/*
 * Checks three small conversions of the FYERS adapter: a watchlist token and symbol into a ticker,
 * credentials into an authorization header, and the feeder's endpoint settings into the adapter's
 * own. The first two run through tables of inputs and exact expected texts. The endpoint test
 * compares fields one by one, both for given values and for the defaults. No test opens a
 * connection.
 */
#include "core/brokers/fyers/symbols.h"

#include <gtest/gtest.h>

#include "core/brokers/fyers/fyers_auth.h"

namespace tarvine {
namespace {

struct ResolveCase {
  const char* token;
  const char* symbol;
  const char* expected;
};

TEST(ResolveFyersSymbol, IndexAliasesExchangeTickersAndEquities) {
  // Input is trimmed and compared without regard to case. Index aliases come first, then a token
  // that already is an exchange ticker, then the symbol as an NSE equity: NSE:2885 with reliance
  // ends as NSE:RELIANCE-EQ. When none of these fits, the upper-cased token is returned, even if
  // it is empty.
  const ResolveCase cases[] = {
      {"IDX_I:25", "WHATEVER", "NSE:NIFTYBANK-INDEX"},
      {"nse:niftybank-index", "", "NSE:NIFTYBANK-INDEX"},
      {"  nifty 50 ", "", "NSE:NIFTY50-INDEX"},
      {"", "nifty-i", "NSE:NIFTY50-INDEX"},
      {"FINNIFTY", "NIFTY 50", "NSE:NIFTY50-INDEX"},  // first rule's symbols beat third's tokens
      {"FINNIFTY", "", "NSE:FINNIFTY-INDEX"},
      {"india vix", "", "NSE:INDIAVIX-INDEX"},
      {"", "INDIAVIX", "NSE:INDIAVIX-EQ"},  // the VIX rule tests tokens only
      {"BSE_INDEX|SENSEX", "", "BSE:SENSEX-INDEX"},
      {"", "sensex-i", "BSE:SENSEX-INDEX"},
      {"mcx:crudeoil24decfut", "x", "MCX:CRUDEOIL24DECFUT"},
      {"NSE:2885", "reliance", "NSE:RELIANCE-EQ"},  // numeric id is not a ticker
      {"NSE:SBIN-EQ", "", "NSE:SBIN-EQ"},
      {"CDS:USDINR24DECFUT", "", "CDS:USDINR24DECFUT"},
      {"NSE:", "tcs", "NSE:TCS-EQ"},
      {"NFO:NIFTY24DECFUT", "", "NFO:NIFTY24DECFUT"},  // not a FYERS exchange, no symbol
      {"abc", "NSE:X", "ABC"},                          // a symbol with ':' never becomes -EQ
      {"", "NSE:X", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_fyers_symbol(c.token, c.symbol), c.expected)
        << "token '" << c.token << "' symbol '" << c.symbol << "'";
  }
}

// The key is put in front only when it isn't blank and the token has no colon yet. A token such as
// OTHER:tok keeps its own prefix even though a different key is set.
TEST(FyersAuthHeader, AppIdPrefixRules) {
  struct Case {
    const char* api_key;
    const char* token;
    const char* expected;
  };
  const Case cases[] = {
      {"APP-100", " tok ", "APP-100:tok"},
      {" APP-100 ", "OTHER:tok", "OTHER:tok"},
      {"", "tok", "tok"},
      {"   ", "tok", "tok"},
  };
  for (const auto& c : cases) {
    BrokerCredentials credentials = default_broker_credentials(BrokerType::fyers);
    credentials.api_key = c.api_key;
    credentials.access_token = c.token;
    EXPECT_EQ(fyers_auth_header(credentials), c.expected) << c.api_key << "|" << c.token;
  }
}

}  // namespace
}  // namespace tarvine

#include "core/brokers/fyers/endpoints.h"

namespace tarvine {
namespace {

// The three addresses differ from one another, so a mix-up between two fields would show.
TEST(FyersEndpoints, FromTheFeedersEndpointSettings) {
  BrokerEndpoints all;
  all.fyers_data_base = "https://127.0.0.1:9/data";
  all.fyers_hsm_url = "wss://127.0.0.1:9/hsm/v1-5/prod";
  all.fyers_symbol_master_host = "https://127.0.0.1:9";
  const auto fyers = fyers_endpoints(all, std::string("/tmp/ca.pem"));
  EXPECT_EQ(fyers.data_base, all.fyers_data_base);
  EXPECT_EQ(fyers.hsm_url, all.fyers_hsm_url);
  EXPECT_EQ(fyers.symbol_master_base, all.fyers_symbol_master_host);
  EXPECT_EQ(fyers.extra_ca_file, "/tmp/ca.pem");
  // The defaults are the same production hosts on both sides.
  const auto defaults = fyers_endpoints(BrokerEndpoints{});
  // Two structs each hold their own defaults. Changing an address in one and not in the other
  // fails here.
  EXPECT_EQ(defaults.data_base, FyersEndpoints{}.data_base);
  EXPECT_EQ(defaults.hsm_url, FyersEndpoints{}.hsm_url);
  EXPECT_EQ(defaults.symbol_master_base, FyersEndpoints{}.symbol_master_base);
  // Without the second argument the CA file stays unset rather than becoming an empty path.
  EXPECT_FALSE(defaults.extra_ca_file);
}

}  // namespace
}  // namespace tarvine
