#pragma once
// Every broker address in one record. The defaults are the brokers'
// production hosts; an optional endpoints.json in the data folder (a flat
// JSON object with these field names as keys and texts as values) replaces
// single entries, which is how whole-program tests point the feeder at
// fakes on 127.0.0.1. A missing or unreadable file, or a value that is not
// usable, leaves the default in place without a word; a file that moves any
// host is announced (endpoints_notice), since it sends the user's tokens
// elsewhere.
//
// A replacement must be https:// or wss://, or http:// or ws:// to a
// loopback host: tokens travel with these requests and must not go out in
// clear text.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvine {

struct BrokerEndpoints {
  // DhanHQ
  std::string dhan_rest_base = "https://api.dhan.co/v2";
  std::string dhan_feed_base = "wss://api-feed.dhan.co";
  std::string dhan_auth_host = "https://auth.dhan.co";
  std::string dhan_scrip_master_host = "https://images.dhan.co";
  // FYERS
  std::string fyers_api_host = "https://api-t1.fyers.in";
  std::string fyers_data_base = "https://api-t1.fyers.in/data";
  std::string fyers_symbol_master_host = "https://public.fyers.in";
  std::string fyers_hsm_url = "wss://socket.fyers.in/hsm/v1-5/prod";
  // Upstox
  std::string upstox_api_host = "https://api.upstox.com";
  std::string upstox_v3_base = "https://api.upstox.com/v3";
  std::string upstox_assets_host = "https://assets.upstox.com";
  // mStock
  std::string mstock_api_base = "https://api.mstock.trade/openapi/typeb";
  // Zerodha Kite
  std::string kite_api_base = "https://api.kite.trade";
  std::string kite_login_host = "https://kite.zerodha.com";
  std::string wss_url = "wss://ws.kite.trade";
  // AliceBlue
  std::string aliceblue_api_base = "https://ant.aliceblueonline.com";
  std::string aliceblue_login_host = "https://ant.aliceblueonline.com";
  std::string aliceblue_contract_master_base =
      "https://v2api.aliceblueonline.com/restpy/static/contract_master/V2";
  std::string noren_ws_url = "wss://ws1.aliceblueonline.com/NorenWS/";
  // Kotak Neo
  std::string kotak_login_host = "https://mis.kotaksecurities.com";
  std::string kotak_config_host = "https://mis.kotaksecurities.com";
  std::string kotak_scrip_master_base = "https://lapi.kotaksecurities.com/wso2-scripmaster/v1/prod";
  std::string kotak_sfeed_url = "wss://mlhsm.kotaksecurities.com/apifeed";
};

struct EndpointField {
  std::string_view key;                  // the JSON key, same as the field name
  std::string BrokerEndpoints::*member;
};

// Every entry, in declaration order.
std::span<const EndpointField> endpoint_fields();

// True for https/wss anywhere and http/ws to 127.0.0.1, ::1 or localhost.
bool is_acceptable_endpoint(std::string_view url);

// Defaults with the usable entries of `json_text` applied.
BrokerEndpoints endpoints_from_json(std::string_view json_text);

// Reads `data_dir`/endpoints.json when present.
BrokerEndpoints load_endpoints(const std::filesystem::path& data_dir);

// "scheme://host[:port]" of an address, without user-info, path or query.
std::string endpoint_origin(std::string_view url);

// One line naming `file` and every host that `endpoints` moves away from the
// defaults ("https://api.dhan.co -> http://127.0.0.1:4010", each pair once,
// in field order); nothing when every host is the default.
std::optional<std::string> endpoints_notice(const std::filesystem::path& file,
                                            const BrokerEndpoints& endpoints);

struct LoadedEndpoints {
  BrokerEndpoints endpoints;
  std::optional<std::string> notice;  // endpoints_notice of the file read
};

// load_endpoints, with the notice for the file it read.
LoadedEndpoints load_endpoints_noted(const std::filesystem::path& data_dir);

}  // namespace tarvine
