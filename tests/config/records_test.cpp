#include "core/config/records.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

TEST(ConfigRecords, FactoryDefaults) {
  const AppConfig c = default_app_config();
  EXPECT_EQ(c, default_app_config());  // fresh and equal every call
  EXPECT_EQ(c.active_broker, BrokerType::dhan);
  ASSERT_EQ(c.credentials.size(), 7u);
  for (BrokerType b : kAllBrokerTypes) {
    BrokerCredentials expected = default_broker_credentials();
    expected.broker_type = b;
    EXPECT_EQ(c.credentials.at(b), expected);
    EXPECT_EQ(c.credentials.at(b).redirect_uri, "http://127.0.0.1:19528/callback");
  }
  struct Row {
    const char *token, *symbol, *ticker, *exchange, *type;
    std::uint32_t lot;
  };
  const Row rows[] = {
      {"IDX_I:13", "NIFTY 50", "NIFTY", "NSE_INDEX", "INDEX", 75},
      {"IDX_I:25", "NIFTY BANK", "BANKNIFTY", "NSE_INDEX", "INDEX", 30},
      {"IDX_I:27", "FINNIFTY", "FINNIFTY", "NSE_INDEX", "INDEX", 65},
      {"IDX_I:51", "SENSEX", "SENSEX", "BSE_INDEX", "INDEX", 20},
      {"NSE_EQ:2885", "RELIANCE", "RELIANCE", "NSE", "EQ", 1},
      {"NSE_EQ:1333", "HDFCBANK", "HDFCBANK", "NSE", "EQ", 1},
      {"NSE_EQ:3045", "SBIN", "SBIN", "NSE", "EQ", 1},
      {"NSE_EQ:11536", "TCS", "TCS", "NSE", "EQ", 1},
  };
  ASSERT_EQ(c.watchlist.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const auto& w = c.watchlist[i];
    EXPECT_EQ(w, (WatchlistSymbol{rows[i].token, rows[i].symbol, rows[i].ticker,
                                  rows[i].exchange, rows[i].type, rows[i].lot, true, {}}));
  }
  EXPECT_EQ(c.amibroker_path, "C:\\Program Files\\AmiBroker");
  EXPECT_EQ(c.amibroker_db_path, "C:\\Program Files\\AmiBroker\\Data");
  EXPECT_TRUE(c.enable_ole_push);
  EXPECT_EQ(c.ole_push_interval_ms, 500u);
  EXPECT_TRUE(c.enable_plugin_ipc);
  EXPECT_EQ(c.ipc_port, 19527);
  EXPECT_EQ(c.default_backfill_interval, "1m");
  EXPECT_EQ(c.default_backfill_days, 5u);
  EXPECT_EQ(c.tarvine_platform_url.rfind("https://", 0), 0u);
  EXPECT_EQ(c.tarvine_platform_url.find('/', 8), std::string::npos);  // scheme and host only
  EXPECT_EQ(c.tarvine_telegram_url.rfind(c.tarvine_platform_url + "/", 0), 0u);
  EXPECT_EQ(c.theme_mode, ThemeMode::light);
  EXPECT_EQ(c.accent_color, AccentColor::cyan);
  EXPECT_FALSE(c.compact_density);

  const BrokerCredentials d = default_broker_credentials();
  EXPECT_EQ(d.broker_type, BrokerType::dhan);
  EXPECT_EQ(d, (BrokerCredentials{BrokerType::dhan, "", "", "", "", "",
                                  "http://127.0.0.1:19528/callback", "", "", "", "", "", "", ""}));
}

TEST(ConfigRecords, NamesAreExactLowerCase) {
  const char* brokers[] = {"dhan", "fyers", "upstox", "aliceblue", "kotak", "mstock", "zerodha"};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(broker_type_name(static_cast<BrokerType>(i)), brokers[i]);
    EXPECT_EQ(parse_broker_type(brokers[i]), static_cast<BrokerType>(i));
  }
  EXPECT_EQ(theme_mode_name(ThemeMode::oled), "oled");
  EXPECT_EQ(parse_theme_mode("light"), ThemeMode::light);
  EXPECT_EQ(accent_color_name(AccentColor::rose), "rose");
  EXPECT_EQ(parse_accent_color("blue"), AccentColor::blue);
  for (const char* bad : {"Dhan", " dhan", "dhan ", "", "kite"}) {
    EXPECT_FALSE(parse_broker_type(bad).has_value()) << bad;
  }
  EXPECT_FALSE(parse_theme_mode("Dark").has_value());
}

}  // namespace
}  // namespace tarvine
