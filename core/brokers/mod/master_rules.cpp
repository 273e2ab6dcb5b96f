/*
 * Holds the decisions of the master download as plain functions that send nothing and keep no
 * state. Some say where to ask and with which headers, others judge what came back: whether a list
 * may be cached or reused, and whether a probed folder exists. Dated probing takes the dates in
 * order, builds an address from each and tests the reply. Error bodies are reduced to one short
 * text.
 */
#include "core/brokers/mod/master_rules.h"

#include <nlohmann/json.hpp>

#include "core/base/text.h"
#include "core/json/tree.h"

namespace tarvine {

int master_timeout_secs(BrokerType broker) {
  switch (broker) {
    case BrokerType::dhan: return 90;
    case BrokerType::fyers: return 60;
    case BrokerType::upstox: return 120;
    case BrokerType::aliceblue: return 60;
    case BrokerType::kotak: return 45;
    case BrokerType::mstock: return 45;
    case BrokerType::zerodha: return 60;
  }
  return 60;
}

std::string dhan_master_url(const BrokerEndpoints& endpoints) {
  return endpoints.dhan_scrip_master_host + "/api-data/api-scrip-master.csv";
}

bool should_cache_master(BrokerType broker, std::size_t rows, std::size_t max_rows, bool complete) {
  // A max_rows of 0 means no limit; with any other value the list may be cut short, so it stays
  // out of the cache.
  if (max_rows != 0 || !complete || rows == 0) return false;
  return broker != BrokerType::upstox || rows >= kUpstoxMinCompleteRows;
}

// Must keep the same row floor as should_cache_master, or a list just written could be refused on
// reading. For Upstox 20 rows fail and 21 pass; for the others one row is enough.
bool is_usable_master_cache(BrokerType broker, std::size_t rows) {
  if (rows == 0) return false;
  return broker != BrokerType::upstox || rows >= kUpstoxMinCompleteRows;
}

std::vector<std::string> kotak_probe_dates(const ist::CivilDate& today) {
  std::vector<std::string> dates;
  // Eight dates, counting today: from the 10th the list runs down to the 3rd.
  for (int d = 0; d < 8; ++d) dates.push_back(ist::format_date(ist::add_days(today, -d)));
  return dates;
}

std::string kotak_probe_url(std::string_view base, std::string_view date) {
  return std::string(base) + "/" + std::string(date) + "/transformed-v1/nse_cm-v1.csv";
}

bool kotak_probe_accepts(int status, std::string_view body) {
  return status >= 200 && status < 300 && body.size() >= 101 &&
         body.find("pSymbol") != std::string_view::npos;
}

HttpHeaders mstock_master_headers(const BrokerCredentials& credentials) {
  HttpHeaders headers{{"X-Mirae-Version", "1"}, {"Content-Type", "application/json"}};
  const std::string token = trim(credentials.access_token);
  if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
  const std::string key = trim(credentials.api_secret);
  if (!key.empty()) headers.emplace_back("X-PrivateKey", key);
  return headers;
}

HttpHeaders zerodha_master_headers(const BrokerCredentials& credentials) {
  HttpHeaders headers{{"X-Kite-Version", "3"}};
  const std::string key = trim(credentials.api_key);
  const std::string token = trim(credentials.access_token);
  if (!key.empty() && !token.empty()) headers.emplace_back("Authorization", "token " + key + ":" + token);
  return headers;
}

namespace {

// The first `count` characters (UTF-8 code points) of `text`.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length, so 0xE2 steps 3 bytes. A stray continuation byte counts as
    // one character, which keeps the loop moving.
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    i += len;
  }
  // A character cut off at the end can push i past the text, hence the clamp.
  return std::string(text.substr(0, std::min(i, text.size())));
}

}  // namespace

std::string mstock_master_error_detail(std::string_view body) {
  const auto json = parse_json_tree(body);
  if (json.is_object()) {
    // The key is chosen by presence alone: a "message" that is not a text leads to the raw body,
    // not to "error".
    const char* key = json.contains("message") ? "message" : json.contains("error") ? "error" : nullptr;
    if (key && json[key].is_string()) return json[key].get<std::string>();
  }
  return first_chars(body, 200);
}

}  // namespace tarvine
