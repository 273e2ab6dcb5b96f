/*
 * Prepares a FYERS subscription through plain data transformations, without touching the network
 * or shared state. The ticker list built from the watchlist can serve both the fixed index table
 * and the body of the symbol-token request. Both paths end in a TopicTickers map, so instrument
 * topics can join the index topics before the map is cut into batches. The default topic belongs
 * after both, because it acts only on an empty map.
 */
#include "core/brokers/fyers/hsm_topics.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "core/base/text.h"
#include "core/brokers/fyers/hsm_messages.h"
#include "core/brokers/fyers/symbols.h"

namespace tarvine {
namespace {

struct SegmentCode {
  std::string_view code;
  std::string_view segment;
};
constexpr SegmentCode kSegmentCodes[] = {
    {"1010", "nse_cm"}, {"1011", "nse_fo"}, {"1120", "mcx_fo"}, {"1210", "bse_cm"},
    {"1012", "cde_fo"}, {"1211", "bse_fo"}, {"1212", "bcs_fo"}, {"1020", "nse_com"},
};

constexpr std::string_view kDefaultTicker = "NSE:NIFTY50-INDEX";

}  // namespace

std::optional<std::string_view> fyers_segment_of_code(std::string_view code) {
  if (code.size() < 4) return std::nullopt;
  for (const auto& entry : kSegmentCodes) {
    if (code.substr(0, 4) == entry.code) return entry.segment;
  }
  return std::nullopt;
}

FyersStreamTargets fyers_stream_targets(std::span<const WatchlistSymbol> watchlist) {
  FyersStreamTargets out;
  for (const auto& row : watchlist) {
    if (!row.enabled) continue;
    std::string ticker = resolve_fyers_symbol(row.broker_token, row.broker_symbol);
    // Runs before the move below, which gives `ticker` away, and also for repeats: two rows
    // resolving to "NSE:SBIN-EQ" leave one list entry and the second row's host symbol.
    out.ticker_hosts.insert_or_assign(ticker, row.amibroker_symbol);
    if (std::find(out.tickers.begin(), out.tickers.end(), ticker) == out.tickers.end()) {
      out.tickers.push_back(std::move(ticker));
    }
  }
  if (out.tickers.empty()) {
    out.tickers.emplace_back(kDefaultTicker);
    out.ticker_hosts.insert_or_assign(std::string(kDefaultTicker), "NIFTY-I");
  }
  return out;
}

TopicTickers fyers_index_topic_tickers(std::span<const std::string> tickers) {
  TopicTickers out;
  for (const auto& index : kFyersIndexTopics) {
    const bool listed = std::any_of(tickers.begin(), tickers.end(), [&](const std::string& t) {
      return iequals_ascii(t, index.ticker);
    });
    if (listed) out.insert_or_assign(std::string(index.topic), std::string(index.ticker));
  }
  return out;
}

std::string fyers_symbol_token_auth(std::string_view access_token) {
  std::string_view token = trim_view(access_token);
  // Cuts at the first colon only, so "app:x:y" gives "x:y"; text without a colon is used whole.
  if (const auto colon = token.find(':'); colon != std::string_view::npos) {
    token = trim_view(token.substr(colon + 1));
  }
  return std::string(token);
}

HttpRequest fyers_symbol_token_request(std::string_view data_base, std::string_view access_token,
                                       std::span<const std::string> tickers) {
  // The explicit array makes an empty ticker list serialise as [] instead of null.
  nlohmann::json body = {{"symbols", nlohmann::json::array()}};
  for (const auto& t : tickers) body["symbols"].push_back(t);
  // Tickers come from the user's rows; bytes that are not UTF-8 are replaced, never thrown.
  std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return HttpRequest::post(fmt::format("{}/symbol-token", data_base), std::move(text),
                           {{"Authorization", fyers_symbol_token_auth(access_token)},
                            {"Content-Type", "application/json"}});
}

void add_symbol_token_topics(std::string_view body, TopicTickers& topics) {
  simdjson::dom::parser parser;
  simdjson::dom::element reply;
  // In this form simdjson copies the body if it needs padding, so the caller's view needs none.
  // The strings read below belong to `parser`, which is why the map gets copies.
  if (parser.parse(body.data(), body.size()).get(reply) != simdjson::SUCCESS) return;
  std::string_view s;
  if (reply["s"].get_string().get(s) != simdjson::SUCCESS || s != "ok") return;
  simdjson::dom::object valid;
  if (reply["validSymbol"].get_object().get(valid) != simdjson::SUCCESS) return;
  for (auto [ticker, value] : valid) {
    std::string_view code;
    // The first ten characters are dropped below, so eleven leave at least one for the topic:
    // "10100000002885" becomes "sf|nse_cm|2885".
    if (value.get_string().get(code) != simdjson::SUCCESS || code.size() < 11) continue;
    const auto segment = fyers_segment_of_code(code);
    if (!segment) continue;
    if (ticker.size() > 5 && ticker.ends_with("-INDEX")) continue;  // indices have their own topics
    topics.insert_or_assign(fmt::format("sf|{}|{}", *segment, code.substr(10)), std::string(ticker));
  }
}

void ensure_default_topic(TopicTickers& topics) {
  // The first entry of the index table must stay the one for kDefaultTicker, since topic and
  // ticker are paired here by position.
  if (topics.empty()) topics.emplace(std::string(kFyersIndexTopics[0].topic), std::string(kDefaultTicker));
}

std::vector<std::vector<std::string>> fyers_topic_batches(const TopicTickers& topics) {
  std::vector<std::vector<std::string>> batches;
  for (const auto& [topic, ticker] : topics) {
    // A batch is opened only when a topic is waiting for it, so an empty map gives no batches and
    // none is ever empty.
    if (batches.empty() || batches.back().size() == kFyersSubscribeBatch) batches.emplace_back();
    batches.back().push_back(topic);
  }
  return batches;
}

}  // namespace tarvine
