/*
 * Ties the configuration enums and records to their JSON names through template specialisations.
 * An enum's names are found by position, and records.cpp uses the same arrays for its own
 * conversions; a record's list pairs each key with a member. These texts are the saved file's
 * format, so changing one affects files already written.
 */
#pragma once
// The JSON field lists of the configuration records: written once here, read
// by the strict reader and written by the writers of core/json.

#include <array>
#include <string_view>
#include <tuple>

#include "core/config/records.h"
#include "core/json/fields.h"

namespace tarvine::json {

// The names must follow the enumerators' order, since the index is the enum value: "zerodha" at
// index 6 has to be the seventh broker.
template <>
struct EnumNames<BrokerType> {
  // The array takes its size from the count constant: a name too many fails to compile, but one
  // too few leaves an empty name at the end.
  static constexpr std::array<std::string_view, kBrokerTypeCount> names = {
      "dhan", "fyers", "upstox", "aliceblue", "kotak", "mstock", "zerodha"};
};

template <>
struct EnumNames<ThemeMode> {
  static constexpr std::array<std::string_view, kThemeModeCount> names = {"dark", "oled", "light"};
};

// Same rule of position: "rose" stands for the value 4.
template <>
struct EnumNames<AccentColor> {
  static constexpr std::array<std::string_view, kAccentColorCount> names = {
      "cyan", "emerald", "violet", "amber", "rose", "blue"};
};

// This record also appears inside a watchlist row, as the values of broker_bindings.
template <>
struct RecordFields<BrokerBinding> {
  static constexpr std::string_view name = "BrokerBinding";
  static constexpr auto fields = std::make_tuple(
      required("broker_token", &BrokerBinding::broker_token),
      required("broker_symbol", &BrokerBinding::broker_symbol));
};

// The key order here is the order in the written file. A new field belongs among the optional ones
// if files without it must still load.
template <>
struct RecordFields<WatchlistSymbol> {
  using W = WatchlistSymbol;
  static constexpr std::string_view name = "WatchlistSymbol";
  static constexpr auto fields = std::make_tuple(
      required("broker_token", &W::broker_token), required("broker_symbol", &W::broker_symbol),
      required("amibroker_symbol", &W::amibroker_symbol), required("exchange", &W::exchange),
      required("instrument_type", &W::instrument_type), required("lot_size", &W::lot_size),
      required("enabled", &W::enabled), optional("broker_bindings", &W::broker_bindings));
};

// Values pass through as they are, sealed or plain. A new secret field must also be added to
// kSecretFields in config_file.cpp, or it is saved unsealed.
template <>
struct RecordFields<BrokerCredentials> {
  using C = BrokerCredentials;
  static constexpr std::string_view name = "BrokerCredentials";
  static constexpr auto fields = std::make_tuple(
      required("broker_type", &C::broker_type), required("api_key", &C::api_key),
      required("api_secret", &C::api_secret), required("access_token", &C::access_token),
      required("pin_or_password", &C::pin_or_password), required("totp_secret", &C::totp_secret),
      required("redirect_uri", &C::redirect_uri), optional("oauth_app_id", &C::oauth_app_id),
      optional("ucc", &C::ucc), optional("mobile_no", &C::mobile_no),
      optional("session_sid", &C::session_sid), optional("base_url", &C::base_url),
      optional("feed_url", &C::feed_url), optional("proxy_url", &C::proxy_url));
};

// A member of AppConfig that is not listed here is neither written nor read, so its value would
// not survive a restart.
template <>
struct RecordFields<AppConfig> {
  using A = AppConfig;
  static constexpr std::string_view name = "AppConfig";
  static constexpr auto fields = std::make_tuple(
      required("active_broker", &A::active_broker), required("credentials", &A::credentials),
      required("watchlist", &A::watchlist), required("amibroker_path", &A::amibroker_path),
      required("amibroker_db_path", &A::amibroker_db_path),
      required("enable_ole_push", &A::enable_ole_push),
      required("ole_push_interval_ms", &A::ole_push_interval_ms),
      required("enable_plugin_ipc", &A::enable_plugin_ipc), required("ipc_port", &A::ipc_port),
      required("default_backfill_interval", &A::default_backfill_interval),
      required("default_backfill_days", &A::default_backfill_days),
      required("tarvine_platform_url", &A::tarvine_platform_url),
      required("tarvine_telegram_url", &A::tarvine_telegram_url),
      optional("theme_mode", &A::theme_mode), optional("accent_color", &A::accent_color),
      optional("compact_density", &A::compact_density));
};

}  // namespace tarvine::json
