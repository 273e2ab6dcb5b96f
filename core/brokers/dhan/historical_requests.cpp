/*
 * Decides what a candle fetch asks for and what comes out of the replies. plan_dhan_historical
 * resolves the row, picks the instrument type and makes either one daily request or one intraday
 * request per window. DhanCandleCollector then reads the replies against that same plan, because
 * the daily and intraday paths differ in their error texts, in how they treat unreadable JSON and
 * in how they merge bars. The replies must be added in request order, with take_bars called after
 * the last one.
 */
#include "core/brokers/dhan/historical_requests.h"

#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "core/base/http_status.h"
#include "core/base/ist.h"
#include "core/base/text.h"
#include "core/brokers/dhan/candles.h"

namespace tarvine {
namespace {

constexpr std::array<std::string_view, 7> kIndexUnderlyings{
    "BANKNIFTY", "FINNIFTY", "MIDCPNIFTY", "NIFTYNXT50", "NIFTY", "SENSEX", "BANKEX"};

std::string lower_trimmed(std::string_view text) { return ascii_lower(trim_view(text)); }

std::string intraday_time(std::int64_t secs) { return ist::format(secs, "%Y-%m-%d %H:%M:%S"); }

bool is_2xx(int status) { return status >= 200 && status <= 299; }

// errorCode / errorMessage (any value) or status "failed" at the top of a reply.
bool reply_reports_error(const simdjson::dom::element& reply) {
  simdjson::dom::object root;
  // A root that is not an object, such as an array, counts as no error. Below, the mere presence
  // of a key is enough, even with a null value, while "failed" has to match in lower case.
  if (reply.get_object().get(root) != simdjson::SUCCESS) return false;
  if (root["errorCode"].error() == simdjson::SUCCESS) return true;
  if (root["errorMessage"].error() == simdjson::SUCCESS) return true;
  std::string_view status;
  return root["status"].get_string().get(status) == simdjson::SUCCESS && status == "failed";
}

}  // namespace

bool dhan_is_daily_interval(std::string_view interval) {
  const std::string v = lower_trimmed(interval);
  return v == "d" || v == "1d" || v == "day" || v == "daily";
}

// An interval that is not listed falls back to one minute instead of failing, so "30m" and an
// empty text both give "1".
std::string_view dhan_intraday_interval(std::string_view interval) {
  const std::string v = lower_trimmed(interval);
  if (v == "5" || v == "5m") return "5";
  if (v == "15" || v == "15m") return "15";
  if (v == "25" || v == "25m") return "25";
  if (v == "60" || v == "60m" || v == "1h") return "60";
  return "1";
}

// A name counts only when the symbol ends there or goes on with '-' or a digit. "NIFTY-I" and
// "NIFTY24500CE" match NIFTY, but "NIFTYBEES" does not, since 'B' follows. "NIFTYNXT50" fails
// against NIFTY for the same reason and matches through its own entry, so the order of the list
// does not matter.
bool dhan_is_index_underlying(std::string_view amibroker_symbol) {
  const std::string u = ascii_upper(trim_view(amibroker_symbol));
  const std::string_view s = u;
  return std::any_of(kIndexUnderlyings.begin(), kIndexUnderlyings.end(), [s](std::string_view n) {
    if (!s.starts_with(n)) return false;
    if (s.size() == n.size()) return true;
    const char next = s[n.size()];
    return next == '-' || (next >= '0' && next <= '9');
  });
}

// The segment decides first, and row_type matters only for derivatives, where it is searched with
// case respected. The defaults differ: MCX_COMM looks for "OPT" and otherwise takes a future,
// while the remaining segments look for "FUT" and otherwise take an option. An empty row_type
// therefore gives FUTCOM on MCX_COMM, but OPTIDX or OPTSTK elsewhere.
DhanInstrumentType dhan_instrument_type(std::string_view segment, std::string_view row_type,
                                        bool index_underlying) {
  if (segment == "IDX_I") return {"INDEX", false};
  if (segment == "NSE_EQ" || segment == "BSE_EQ") return {"EQUITY", false};
  if (segment == "MCX_COMM") {
    return {row_type.find("OPT") != std::string_view::npos ? "OPTFUT" : "FUTCOM", true};
  }
  if (row_type.find("FUT") != std::string_view::npos) {
    return {index_underlying ? "FUTIDX" : "FUTSTK", true};
  }
  return {index_underlying ? "OPTIDX" : "OPTSTK", true};
}

// With from = 0 and now = 17,280,000 (200 days) the windows are 0 to 7,344,000, then 7,344,001 to
// 14,688,001, then 14,688,002 to 17,280,000, the last one cut by the min. When from is not before
// now the result is empty.
std::vector<DhanWindow> dhan_intraday_windows(std::int64_t from, std::int64_t now) {
  std::vector<DhanWindow> windows;
  for (std::int64_t cursor = from; cursor < now;) {
    const std::int64_t end = std::min(cursor + kDhanIntradayWindowSecs, now);
    windows.push_back({cursor, end});
    // One second on, so that neighbouring windows do not both name the boundary second.
    cursor = end + 1;
  }
  return windows;
}

std::string dhan_daily_request_body(const DhanInstrument& instrument, DhanInstrumentType type,
                                    std::int64_t from, std::int64_t now) {
  // nlohmann::json sorts object keys by default, so the order written here does not affect the
  // text sent.
  const nlohmann::json body{
      {"exchangeSegment", instrument.exchange_segment},
      {"expiryCode", 0},
      {"fromDate", ist::format_date(from)},
      {"instrument", type.instrument},
      {"oi", type.oi},
      {"securityId", instrument.security_id},
      {"toDate", ist::format_date(now + 86'400)},  // tomorrow, so today's candle is included
  };
  return dhan_json_text(body);
}

std::string dhan_intraday_request_body(const DhanInstrument& instrument, DhanInstrumentType type,
                                       std::string_view interval, DhanWindow window) {
  const nlohmann::json body{
      {"exchangeSegment", instrument.exchange_segment},
      {"fromDate", intraday_time(window.from)},
      {"instrument", type.instrument},
      {"interval", interval},
      {"oi", type.oi},
      {"securityId", instrument.security_id},
      {"toDate", intraday_time(window.to)},
  };
  return dhan_json_text(body);
}

std::string dhan_unresolved_instrument_error(const WatchlistSymbol& row) {
  return fmt::format("Could not resolve Dhan (exchange_segment, security_id) for '{}'",
                     row.broker_token);
}

Result<DhanHistoricalPlan> plan_dhan_historical(const WatchlistSymbol& row,
                                                std::string_view interval, std::uint32_t days,
                                                std::int64_t now) {
  auto instrument = resolve_dhan_instrument(row.broker_token, row.amibroker_symbol);
  if (!instrument) {
    return fail(dhan_unresolved_instrument_error(row));
  }
  DhanHistoricalPlan plan;
  plan.instrument = std::move(*instrument);
  plan.type = dhan_instrument_type(plan.instrument.exchange_segment, row.instrument_type,
                                   dhan_is_index_underlying(row.amibroker_symbol));
  plan.amibroker_symbol = row.amibroker_symbol;
  // Widened to 64 bits before the multiplication, because in 32 bits the product would wrap from
  // 49,711 days on. The floor of one day also keeps from below now, so an intraday plan has at
  // least one window.
  const std::int64_t from = now - static_cast<std::int64_t>(std::max<std::uint32_t>(days, 1)) * 86'400;
  plan.daily = dhan_is_daily_interval(interval);
  if (plan.daily) {
    plan.requests.push_back(
        {"/charts/historical", dhan_daily_request_body(plan.instrument, plan.type, from, now)});
  } else {
    const std::string_view dhan_interval = dhan_intraday_interval(interval);
    for (const DhanWindow window : dhan_intraday_windows(from, now)) {
      plan.requests.push_back(
          {"/charts/intraday",
           dhan_intraday_request_body(plan.instrument, plan.type, dhan_interval, window)});
    }
  }
  return plan;
}

Status DhanCandleCollector::add_reply(int http_status, std::string_view body) {
  simdjson::dom::parser parser;
  simdjson::dom::element reply;
  // The parse result is only kept here and judged after the HTTP status, so that an error reply
  // with a body that is not JSON is still reported with its status or text. The element points
  // into the parser's memory and must not be used after this call.
  const auto parsed = parser.parse(body.data(), body.size()).get(reply);

  if (plan_.daily) {
    if (!is_2xx(http_status)) return fail(fmt::format("Dhan historical API failed: {}", body));
    // Unreadable JSON is an error here, because the daily plan has a single request and no other
    // reply could supply bars. An intraday window in the same state is passed over and the others
    // still count.
    if (parsed != simdjson::SUCCESS) return fail(simdjson::error_message(parsed));
    // A 2xx reply can still carry an error; an empty success would hide it.
    if (reply_reports_error(reply)) return fail(fmt::format("Dhan historical API failed: {}", body));
    auto bars = parse_dhan_candles(reply);
    bars_.insert(bars_.end(), bars.begin(), bars.end());
    return ok_status();
  }

  const auto& i = plan_.instrument;
  if (!is_2xx(http_status)) {
    return fail(fmt::format("Dhan intraday API HTTP {} for {} ({}:{} / {}): {}",
                            http_status_text(http_status), plan_.amibroker_symbol,
                            i.exchange_segment, i.security_id, plan_.type.instrument, body));
  }
  if (parsed != simdjson::SUCCESS) return ok_status();  // no bars from this window
  if (reply_reports_error(reply)) {
    return fail(fmt::format("Dhan intraday API error for {} ({}:{} / {}): {}",
                            plan_.amibroker_symbol, i.exchange_segment, i.security_id,
                            plan_.type.instrument, body));
  }
  auto bars = parse_dhan_candles(reply);
  bars_.insert(bars_.end(), bars.begin(), bars.end());
  return ok_status();
}

// Daily bars are handed over as they were read. Intraday bars go through a map keyed by time,
// which both sorts them and drops repeats: times 160, 100, 160 come out as 100 and 160, the latter
// holding the third bar. The stored bars are given up, so this is meant to be called once, at the
// end.
std::vector<Bar> DhanCandleCollector::take_bars() {
  if (plan_.daily) return std::move(bars_);
  std::map<std::int64_t, Bar> by_time;
  for (const Bar& bar : bars_) by_time.insert_or_assign(bar.time_secs, bar);  // later wins
  std::vector<Bar> bars;
  bars.reserve(by_time.size());
  for (auto& [time, bar] : by_time) bars.push_back(bar);
  bars_.clear();
  return bars;
}

}  // namespace tarvine
