/*
 * Gives the JSON reader and writer plain, typed entry points. Each reading function only picks the
 * record type; the field lists and names in json_traits.h decide the keys.
 */
#include "core/config/config_codec.h"

#include "core/config/json_traits.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace tarvine {

Result<AppConfig> deserialize_app_config(std::string_view json) {
  return json::read<AppConfig>(json);
}
Result<BrokerCredentials> deserialize_broker_credentials(std::string_view json) {
  return json::read<BrokerCredentials>(json);
}
Result<std::vector<WatchlistSymbol>> deserialize_watchlist(std::string_view json) {
  return json::read<std::vector<WatchlistSymbol>>(json);
}
Result<WatchlistSymbol> deserialize_watchlist_symbol(std::string_view json) {
  return json::read<WatchlistSymbol>(json);
}
Result<BrokerBinding> deserialize_broker_binding(std::string_view json) {
  return json::read<BrokerBinding>(json);
}
Result<BrokerType> deserialize_broker_type(std::string_view json) {
  return json::read<BrokerType>(json);
}
Result<ThemeMode> deserialize_theme_mode(std::string_view json) {
  return json::read<ThemeMode>(json);
}
Result<AccentColor> deserialize_accent_color(std::string_view json) {
  return json::read<AccentColor>(json);
}

// The name is quoted without escaping, which holds as long as broker names contain no quote,
// backslash or control character.
std::string serialize_broker_type(BrokerType broker) {
  return "\"" + std::string(broker_type_name(broker)) + "\"";
}

// Writes the secrets as they stand in config, so a caller that saves the text must seal them
// first, as save_config_to does.
Result<std::string> render_app_config(const AppConfig& config) {
  return json::write_pretty(config);
}

}  // namespace tarvine
