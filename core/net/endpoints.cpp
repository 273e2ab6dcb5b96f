/*
 * Builds the set of broker addresses from the defaults plus an optional JSON file, and reports
 * which origins that file changed. One table of key and member pairs drives both halves: reading
 * walks it to look up each key, and the notice walks it again to compare the result with a
 * default-constructed record. Each replacement is checked on its own, so one refused value does
 * not affect the others.
 */
#include "core/net/endpoints.h"

#include "core/base/text.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace tarvine {

namespace {

// The key is the member's own name turned into text, so renaming a member also renames its JSON
// key.
#define TARVINE_ENDPOINT(name) EndpointField{#name, &BrokerEndpoints::name}
// A BrokerEndpoints member left out of this table can be neither replaced from JSON nor mentioned
// in the notice.
constexpr std::array kFields{
    TARVINE_ENDPOINT(dhan_rest_base),
    TARVINE_ENDPOINT(dhan_feed_base),
    TARVINE_ENDPOINT(dhan_auth_host),
    TARVINE_ENDPOINT(dhan_scrip_master_host),
    TARVINE_ENDPOINT(fyers_api_host),
    TARVINE_ENDPOINT(fyers_data_base),
    TARVINE_ENDPOINT(fyers_symbol_master_host),
    TARVINE_ENDPOINT(fyers_hsm_url),
    TARVINE_ENDPOINT(upstox_api_host),
    TARVINE_ENDPOINT(upstox_v3_base),
    TARVINE_ENDPOINT(upstox_assets_host),
    TARVINE_ENDPOINT(mstock_api_base),
    TARVINE_ENDPOINT(kite_api_base),
    TARVINE_ENDPOINT(kite_login_host),
    TARVINE_ENDPOINT(wss_url),
    TARVINE_ENDPOINT(aliceblue_api_base),
    TARVINE_ENDPOINT(aliceblue_login_host),
    TARVINE_ENDPOINT(aliceblue_contract_master_base),
    TARVINE_ENDPOINT(noren_ws_url),
    TARVINE_ENDPOINT(kotak_login_host),
    TARVINE_ENDPOINT(kotak_config_host),
    TARVINE_ENDPOINT(kotak_scrip_master_base),
    TARVINE_ENDPOINT(kotak_sfeed_url),
};
#undef TARVINE_ENDPOINT

// Expects the text after "://". The last '@' ends the user-info, so a host name placed before it
// is not mistaken for the real host. IPv6 brackets are handled before the port is cut, since the
// address itself contains colons: "u@[::1]:80/x" gives "[::1]". An unclosed bracket gives an empty
// host, which is_acceptable_endpoint refuses.
std::string_view host_of(std::string_view rest) {
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    return close == std::string_view::npos ? std::string_view() : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace

std::span<const EndpointField> endpoint_fields() { return kFields; }

bool is_acceptable_endpoint(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  const std::string scheme = ascii_lower(url.substr(0, sep));
  const std::string host = ascii_lower(host_of(url.substr(sep + 3)));
  if (host.empty()) return false;
  for (char c : url) {
    // Refuses spaces and control characters. Without the cast, bytes above 127 would be negative
    // where char is signed and be refused too.
    if (static_cast<unsigned char>(c) <= ' ') return false;
  }
  if (scheme == "https" || scheme == "wss") return true;
  if (scheme == "http" || scheme == "ws") return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
  return false;
}

BrokerEndpoints endpoints_from_json(std::string_view json_text) {
  BrokerEndpoints out;
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(json_text.data(), json_text.size()).get(root) != simdjson::SUCCESS) return out;
  simdjson::dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS) return out;
  for (const auto& field : kFields) {
    std::string_view value;
    if (object[field.key].get_string().get(value) != simdjson::SUCCESS) continue;
    // The view points into memory owned by the local parser, so the text must be copied before
    // returning.
    if (is_acceptable_endpoint(value)) out.*field.member = std::string(value);
  }
  return out;
}

BrokerEndpoints load_endpoints(const std::filesystem::path& data_dir) {
  std::ifstream in(data_dir / "endpoints.json", std::ios::binary);
  if (!in) return BrokerEndpoints{};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return endpoints_from_json(text);
}

std::string endpoint_origin(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::string(host_of(url));
  std::string_view rest = url.substr(sep + 3);
  // Unlike host_of this keeps the port, so a move to another port on the same host counts as a
  // change.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return ascii_lower(url.substr(0, sep)) + "://" + ascii_lower(authority);
}

std::optional<std::string> endpoints_notice(const std::filesystem::path& file,
                                            const BrokerEndpoints& endpoints) {
  const BrokerEndpoints defaults;
  std::vector<std::pair<std::string, std::string>> moves;
  for (const auto& field : kFields) {
    std::pair<std::string, std::string> move{endpoint_origin(defaults.*field.member),
                                             endpoint_origin(endpoints.*field.member)};
    // Only origins are compared, so a replacement that alters just the path gives no notice.
    if (move.first == move.second) continue;
    // Several fields can share an origin, as fyers_api_host and fyers_data_base do by default;
    // moving both to one place is listed once.
    if (std::find(moves.begin(), moves.end(), move) == moves.end()) moves.push_back(std::move(move));
  }
  if (moves.empty()) return std::nullopt;
  const std::u8string name = file.u8string();
  // The char8_t units are copied one by one, which keeps the file name in UTF-8 whatever the
  // system's narrow encoding.
  std::string line = "Broker hosts changed by " + std::string(name.begin(), name.end()) + ": ";
  for (std::size_t i = 0; i < moves.size(); ++i) {
    if (i > 0) line += ", ";
    line += moves[i].first + " -> " + moves[i].second;
  }
  return line;
}

LoadedEndpoints load_endpoints_noted(const std::filesystem::path& data_dir) {
  LoadedEndpoints loaded;
  loaded.endpoints = load_endpoints(data_dir);
  loaded.notice = endpoints_notice(data_dir / "endpoints.json", loaded.endpoints);
  return loaded;
}

}  // namespace tarvine
