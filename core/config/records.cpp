/*
 * Converts the configuration enums to and from their names and builds the factory defaults. The
 * names come from the arrays in json_traits.h, so the program and the saved file use the same
 * texts. The loader starts from these defaults and takes a default credentials entry for each
 * broker that a file lacks.
 */
#include "core/config/records.h"

#include "core/config/json_traits.h"

namespace tarvine {
namespace {

constexpr const auto& kBrokerNames = json::EnumNames<BrokerType>::names;
constexpr const auto& kThemeNames = json::EnumNames<ThemeMode>::names;
constexpr const auto& kAccentNames = json::EnumNames<AccentColor>::names;

// The index of the match becomes the enum value, so "fyers" at index 1 gives the value 1. The
// comparison is exact: "Fyers" gives nothing.
template <class E, std::size_t N>
std::optional<E> find_name(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The braces fill the members by position, so a change in WatchlistSymbol's member order must be
// followed here. Rows start enabled and without broker bindings.
WatchlistSymbol row(const char* token, const char* symbol, const char* ticker,
                    const char* exchange, const char* type, std::uint32_t lot) {
  return WatchlistSymbol{token, symbol, ticker, exchange, type, lot, true, {}};
}

}  // namespace

// at() throws std::out_of_range for a value outside the enum instead of reading past the array.
std::string_view broker_type_name(BrokerType b) { return kBrokerNames.at(broker_index(b)); }
std::optional<BrokerType> parse_broker_type(std::string_view name) {
  return find_name<BrokerType>(kBrokerNames, name);
}
std::string_view theme_mode_name(ThemeMode m) { return kThemeNames.at(static_cast<std::size_t>(m)); }
std::optional<ThemeMode> parse_theme_mode(std::string_view name) {
  return find_name<ThemeMode>(kThemeNames, name);
}
std::string_view accent_color_name(AccentColor c) {
  return kAccentNames.at(static_cast<std::size_t>(c));
}
std::optional<AccentColor> parse_accent_color(std::string_view name) {
  return find_name<AccentColor>(kAccentNames, name);
}

// Built from the platform address, so it follows a change of that constant.
std::string default_telegram_url() { return std::string(kTarvinePlatformUrl) + "/telegram"; }

BrokerCredentials default_broker_credentials() {
  BrokerCredentials c;
  c.broker_type = BrokerType::dhan;
  c.redirect_uri = std::string(kDefaultRedirectUri);
  return c;
}

// Brokers differ only in broker_type; the redirect address is the same for all.
BrokerCredentials default_broker_credentials(BrokerType broker) {
  BrokerCredentials c = default_broker_credentials();
  c.broker_type = broker;
  return c;
}

AppConfig default_app_config() {
  AppConfig c;
  c.active_broker = BrokerType::dhan;
  // Each map key equals its entry's broker_type.
  for (BrokerType b : kAllBrokerTypes) c.credentials.emplace(b, default_broker_credentials(b));
  // The index rows carry "IDX_I:" tokens that the Kite index table knows, so "IDX_I:25" resolves
  // to 260105 there. The last argument is the lot size.
  c.watchlist = {
      row("IDX_I:13", "NIFTY 50", "NIFTY", "NSE_INDEX", "INDEX", 75),
      row("IDX_I:25", "NIFTY BANK", "BANKNIFTY", "NSE_INDEX", "INDEX", 30),
      row("IDX_I:27", "FINNIFTY", "FINNIFTY", "NSE_INDEX", "INDEX", 65),
      row("IDX_I:51", "SENSEX", "SENSEX", "BSE_INDEX", "INDEX", 20),
      row("NSE_EQ:2885", "RELIANCE", "RELIANCE", "NSE", "EQ", 1),
      row("NSE_EQ:1333", "HDFCBANK", "HDFCBANK", "NSE", "EQ", 1),
      row("NSE_EQ:3045", "SBIN", "SBIN", "NSE", "EQ", 1),
      row("NSE_EQ:11536", "TCS", "TCS", "NSE", "EQ", 1),
  };
  c.amibroker_path = "C:\\Program Files\\AmiBroker";
  c.amibroker_db_path = "C:\\Program Files\\AmiBroker\\Data";
  c.enable_ole_push = true;
  c.ole_push_interval_ms = 500;
  c.enable_plugin_ipc = true;
  c.ipc_port = 19527;
  c.default_backfill_interval = "1m";
  c.default_backfill_days = 5;
  c.tarvine_platform_url = std::string(kTarvinePlatformUrl);
  c.tarvine_telegram_url = default_telegram_url();
  c.theme_mode = ThemeMode::light;
  c.accent_color = AccentColor::cyan;
  c.compact_density = false;
  return c;
}

}  // namespace tarvine
