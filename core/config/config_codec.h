#pragma once
// Reading the configuration records from JSON text by the strict keyed rules
// (core/json/reader.h) and writing them. Each reader takes one whole JSON
// text and returns the record or one error text with its line and column.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/config/records.h"

namespace tarvine {

Result<AppConfig> deserialize_app_config(std::string_view json);
Result<BrokerCredentials> deserialize_broker_credentials(std::string_view json);
Result<std::vector<WatchlistSymbol>> deserialize_watchlist(std::string_view json);
Result<WatchlistSymbol> deserialize_watchlist_symbol(std::string_view json);
Result<BrokerBinding> deserialize_broker_binding(std::string_view json);
Result<BrokerType> deserialize_broker_type(std::string_view json);
Result<ThemeMode> deserialize_theme_mode(std::string_view json);
Result<AccentColor> deserialize_accent_color(std::string_view json);

// The name as a JSON string: "\"dhan\"".
std::string serialize_broker_type(BrokerType broker);

// config.json's text: two-space indentation, keys in field order, every key
// written, no line break after the final "}". Fails only on text fields that
// are not UTF-8.
Result<std::string> render_app_config(const AppConfig& config);

}  // namespace tarvine
