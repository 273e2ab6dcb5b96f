#pragma once
// The configuration records that config.json holds, their enumerations and
// the factory defaults. Reading and writing live in config_codec.h.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvine {

// The number is the index of every per-broker table; the name is the JSON form.
enum class BrokerType : std::uint8_t { dhan, fyers, upstox, aliceblue, kotak, mstock, zerodha };
inline constexpr std::size_t kBrokerTypeCount = 7;
inline constexpr std::array<BrokerType, kBrokerTypeCount> kAllBrokerTypes = {
    BrokerType::dhan,  BrokerType::fyers,  BrokerType::upstox, BrokerType::aliceblue,
    BrokerType::kotak, BrokerType::mstock, BrokerType::zerodha};

enum class ThemeMode : std::uint8_t { dark, oled, light };
inline constexpr std::size_t kThemeModeCount = 3;

enum class AccentColor : std::uint8_t { cyan, emerald, violet, amber, rose, blue };
inline constexpr std::size_t kAccentColorCount = 6;

// Lower-case JSON names; parsing is exact (case-sensitive, no trimming).
std::string_view broker_type_name(BrokerType b);
std::optional<BrokerType> parse_broker_type(std::string_view name);
std::string_view theme_mode_name(ThemeMode m);
std::optional<ThemeMode> parse_theme_mode(std::string_view name);
std::string_view accent_color_name(AccentColor c);
std::optional<AccentColor> parse_accent_color(std::string_view name);

inline constexpr std::size_t broker_index(BrokerType b) { return static_cast<std::size_t>(b); }

struct BrokerBinding {
  std::string broker_token;
  std::string broker_symbol;
  bool operator==(const BrokerBinding&) const = default;
};

// Keyed by broker; iteration order is the broker number.
using BrokerBindings = std::map<BrokerType, BrokerBinding>;

struct WatchlistSymbol {
  std::string broker_token;
  std::string broker_symbol;
  std::string amibroker_symbol;
  std::string exchange;
  std::string instrument_type;
  std::uint32_t lot_size = 0;
  bool enabled = false;
  BrokerBindings broker_bindings;
  bool operator==(const WatchlistSymbol&) const = default;
};

struct BrokerCredentials {
  BrokerType broker_type = BrokerType::dhan;
  std::string api_key;          // secret
  std::string api_secret;       // secret
  std::string access_token;     // secret
  std::string pin_or_password;  // secret
  std::string totp_secret;      // secret
  std::string redirect_uri;
  std::string oauth_app_id;
  std::string ucc;
  std::string mobile_no;
  std::string session_sid;  // secret
  std::string base_url;
  std::string feed_url;
  std::string proxy_url;  // wrapped on disk only when it carries user-info
  bool operator==(const BrokerCredentials&) const = default;
};

using CredentialsMap = std::map<BrokerType, BrokerCredentials>;

struct AppConfig {
  BrokerType active_broker = BrokerType::dhan;
  CredentialsMap credentials;
  std::vector<WatchlistSymbol> watchlist;
  std::string amibroker_path;
  std::string amibroker_db_path;
  bool enable_ole_push = false;
  std::uint64_t ole_push_interval_ms = 0;
  bool enable_plugin_ipc = false;
  std::uint16_t ipc_port = 0;
  std::string default_backfill_interval;
  std::uint32_t default_backfill_days = 0;
  std::string tarvine_platform_url;
  std::string tarvine_telegram_url;
  ThemeMode theme_mode = ThemeMode::light;
  AccentColor accent_color = AccentColor::cyan;
  bool compact_density = false;
  bool operator==(const AppConfig&) const = default;
};

// The product's web platform (scheme and host); the community link lives under it.
inline constexpr std::string_view kTarvinePlatformUrl = "https://tarvinefeeder.example";
std::string default_telegram_url();
inline constexpr std::string_view kDefaultRedirectUri = "http://127.0.0.1:19528/callback";

// broker_type dhan, redirect_uri the loopback callback, everything else empty.
BrokerCredentials default_broker_credentials();
// The same with broker_type set to `broker`.
BrokerCredentials default_broker_credentials(BrokerType broker);
AppConfig default_app_config();

}  // namespace tarvine
