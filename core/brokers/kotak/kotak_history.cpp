/*
 * Fetches historical candles from Kotak Neo and returns them as bars in time order. The requested
 * days are split into date windows, one request is made for each in turn, and the replies are
 * merged in a map keyed by bar time, which both sorts them and removes duplicates. Credentials,
 * token and segment are checked before the first request. The blocking function does the work; the
 * coroutine only moves it to the runtime's blocking threads.
 */
#include "core/brokers/kotak/kotak_history.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/base/codec.h"
#include "core/base/text.h"
#include "core/brokers/kotak/kotak_scrip.h"
#include "core/json/tree.h"

namespace tarvine {
namespace {

// Timestamps above this are taken as milliseconds. Read as seconds the value lies in the year
// 2286, read as milliseconds in April 1970, so present-day times in either unit fall clearly on
// one side.
constexpr std::int64_t kMillisAbove = 10'000'000'000;

std::int64_t saturate(double v) {
  // NaN has to go first: it fails both comparisons below, and casting it to an integer is
  // undefined.
  if (std::isnan(v)) return 0;
  // This is 2^63, the first double beyond the int64 range; the maximum itself has no exact double,
  // hence >= and not >.
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);  // cuts the fraction off
}

std::optional<std::int64_t> whole_number(const nlohmann::json& v) {
  // Tested before is_number_integer, which is also true for unsigned values, so that numbers above
  // the int64 maximum saturate instead of wrapping.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) return saturate(v.get<double>());
  return std::nullopt;
}

// Digits with an optional sign; too many digits saturate.
std::optional<std::int64_t> digits_number(std::string_view text) {
  // The sign is taken off by hand because from_chars refuses "+". A second sign, as in "+-5", then
  // fails the digit check.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // The magnitude of the int64 minimum does not fit a positive int64, so "-9223372036854775808"
    // also comes through here and still gets its exact value.
    return negative ? std::numeric_limits<std::int64_t>::min()
                    : std::numeric_limits<std::int64_t>::max();
  }
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

double number_or(const nlohmann::json& row, std::size_t i, double fallback) {
  if (i < row.size() && row[i].is_number()) return row[i].get<double>();
  return fallback;
}

// Missing cells, negative numbers, fractions and text all count as 0.
std::uint64_t count_at(const nlohmann::json& row, std::size_t i) {
  if (i >= row.size()) return 0;
  const auto& v = row[i];
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
  }
  return 0;
}

// Accepts the rows as "data" itself, as "candles" inside "data", or as a top-level "candles", in
// that order; a "data" of another shape does not stop the last attempt. The pointer refers into
// `reply`, which must outlive it.
const nlohmann::json* candle_rows(const nlohmann::json& reply) {
  if (!reply.is_object()) return nullptr;
  if (const auto data = reply.find("data"); data != reply.end()) {
    if (data->is_array()) return &*data;
    if (data->is_object()) {
      if (const auto c = data->find("candles"); c != data->end() && c->is_array()) return &*c;
    }
  }
  if (const auto c = reply.find("candles"); c != reply.end() && c->is_array()) return &*c;
  return nullptr;
}

}  // namespace

// Listed indices are addressed by name, everything else by token: "nse_cm" with "26000" gives
// "nse_cm|Nifty 50", with "2885" it gives "nse_cm|2885". Segment and token must both match, so "1"
// means SENSEX only in "bse_cm".
std::string kotak_neosymbol(std::string_view segment, std::string_view token) {
  struct Named {
    std::string_view segment, token, name;
  };
  static constexpr Named kNamed[] = {
      {"nse_cm", "26000", "Nifty 50"},          {"nse_cm", "26009", "Nifty Bank"},
      {"nse_cm", "26037", "Nifty Fin Service"}, {"nse_cm", "26074", "NIFTY MID SELECT"},
      {"nse_cm", "26017", "India VIX"},         {"nse_cm", "26014", "Nifty Next 50"},
      {"bse_cm", "1", "SENSEX"},                {"bse_cm", "12", "BANKEX"},
  };
  for (const Named& n : kNamed) {
    if (n.segment == segment && n.token == token) return fmt::format("{}|{}", segment, n.name);
  }
  return fmt::format("{}|{}", segment, token);
}

std::vector<KotakHistoryWindow> kotak_history_windows(const ist::CivilDate& today,
                                                      std::uint32_t days,
                                                      std::uint32_t days_per_request) {
  // At least one day and at most the maximum, so zero days still asks for yesterday and today.
  const std::uint32_t span = std::min(std::max(days, 1u), kKotakHistoryMaxDays);
  // A width of at least 1 is what makes the loop below advance.
  const std::int64_t width = std::max(days_per_request, 1u);
  const std::int64_t end = ist::days_from_civil(today);
  std::vector<KotakHistoryWindow> out;
  // Both ends of a window are inclusive and the next starts a day later, so none overlap. With 10
  // days and a width of 5, counted back from today, the windows are 10 to 6, 5 to 1, and today
  // alone: eleven dates in all.
  for (std::int64_t start = end - span; start <= end;) {
    const std::int64_t last = std::min(start + width - 1, end);
    out.push_back({ist::civil_from_days(start), ist::civil_from_days(last)});
    start = last + 1;
  }
  return out;
}

HttpRequest kotak_history_request(std::string_view base_url, std::string_view consumer_key,
                                  std::string_view neosymbol, const KotakHistoryWindow& window,
                                  std::string_view interval) {
  const std::string from = ist::format_date(window.from);
  const std::string to = ist::format_date(window.to);
  const std::string url = append_query(fmt::format("{}/market-data/1.0/historical/details", base_url),
                                       {{"neosymbol", neosymbol},
                                        {"fromdate", from},
                                        {"todate", to},
                                        {"interval", interval}});
  return HttpRequest::get(url, {{"Authorization", std::string(consumer_key)},
                                {"Content-Type", "application/x-www-form-urlencoded"}});
}

// Takes JSON numbers, digits in text, and several date-time forms, and yields seconds. Values
// below 1 or outside the calendar range give nothing.
std::optional<std::int64_t> kotak_candle_time(const nlohmann::json& item) {
  std::optional<std::int64_t> number = whole_number(item);
  if (!number && item.is_string()) {
    const std::string text = trim(item.get<std::string>());
    number = digits_number(text);
    if (!number) {
      // Forms with an offset are tried before the local ones. The result is already in seconds, so
      // it returns here and bypasses the millisecond test.
      std::optional<std::int64_t> t = ist::parse_rfc3339(text);
      if (!t) t = ist::parse_instant(text, "%Y-%m-%dT%H:%M:%S%z");
      if (!t) t = ist::parse_local(text, "%Y-%m-%d %H:%M:%S");
      if (!t) t = ist::parse_local(text, "%Y-%m-%dT%H:%M:%S");
      if (!t || *t < 1 || !ist::in_calendar_range(*t)) return std::nullopt;
      return t;
    }
  }
  if (!number) return std::nullopt;
  // 1700000000000 becomes 1700000000, while 1700000000 stays as it is.
  std::int64_t secs = *number > kMillisAbove ? *number / 1000 : *number;
  if (secs < 1 || !ist::in_calendar_range(secs)) return std::nullopt;
  return secs;
}

void read_kotak_candles(const HttpResponse& response, std::map<std::int64_t, Bar>& bars) {
  // An unsuccessful status, a body that is not JSON and a reply without candles all leave `bars`
  // unchanged and raise no error.
  if (!response.is_success()) return;
  const auto reply = parse_json_tree(response.body);
  if (reply.is_discarded()) return;
  const nlohmann::json* rows = candle_rows(reply);
  if (rows == nullptr) return;
  for (const auto& row : *rows) {
    // The cells are time, open, high, low and close; volume and open interest may follow and
    // default to 0.
    if (!row.is_array() || row.size() < 5) continue;
    const auto time = kotak_candle_time(row[0]);
    if (!time) continue;
    Bar bar;
    bar.time_secs = *time;
    // Open is read first because it stands in for the other prices: [1700000000, 100, null, 98,
    // 99] gets a high of 100.
    bar.open = number_or(row, 1, 0.0);
    bar.high = number_or(row, 2, bar.open);
    bar.low = number_or(row, 3, bar.open);
    bar.close = number_or(row, 4, bar.open);
    bar.volume = count_at(row, 5);
    bar.open_interest = count_at(row, 6);
    bar.date = ist::yyyymmdd(bar.time_secs);
    bar.time = ist::hhmmss(bar.time_secs);
    // A later candle with the same time replaces the earlier one.
    bars.insert_or_assign(bar.time_secs, bar);
  }
}

Result<std::vector<Bar>> fetch_kotak_history_blocking(const BrokerCredentials& credentials,
                                                      const WatchlistSymbol& row,
                                                      std::string_view interval, std::uint32_t days,
                                                      std::int64_t now,
                                                      const KotakNetOptions& net) {
  // Trailing slashes are removed next because the request path begins with its own; a base of just
  // "/" ends up empty and is reported as a missing session.
  std::string base = trim(credentials.base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string consumer_key = trim(credentials.api_key);
  if (base.empty() || consumer_key.empty()) return fail(std::string(kKotakHistoryMissingSession));
  const auto scrip = resolve_kotak_scrip(row.broker_token, row.amibroker_symbol);
  if (!scrip) return fail(fmt::format("Unsupported Kotak token '{}'", row.broker_token));
  // Refused here, before a client is created, so an unsupported segment costs no request.
  if (scrip->segment != "nse_cm" && scrip->segment != "nse_fo" && scrip->segment != "bse_cm" &&
      scrip->segment != "bse_fo") {
    return fail(fmt::format(
        "Kotak Neo Historical API does not support {} ({}); switch to DhanHQ/FYERS/Upstox for "
        "MCX/CDS backfill",
        scrip->segment, row.amibroker_symbol));
  }
  const KotakInterval kotak = kotak_interval(interval);
  const auto windows = kotak_history_windows(ist::date_of(now), days, kotak.days_per_request);
  const std::string neosymbol = kotak_neosymbol(scrip->segment, scrip->token);
  // One client serves all the windows.
  auto client = kotak_http_client(credentials, kKotakHistoryTimeoutSecs, net);
  if (!client) return std::move(client).take_error();
  std::map<std::int64_t, Bar> bars;
  for (const KotakHistoryWindow& window : windows) {
    auto response =
        client->perform(kotak_history_request(base, consumer_key, neosymbol, window, kotak.code));
    // A request that gets no response ends the whole fetch and discards bars already read, whereas
    // an HTTP error status merely adds no bars for its window.
    if (!response) return std::move(response).take_error();
    read_kotak_candles(*response, bars);
  }
  std::vector<Bar> out;
  out.reserve(bars.size());
  // Map order makes the result ascending by time. An empty list is still a success.
  for (auto& [time, bar] : bars) out.push_back(bar);
  return out;
}

boost::asio::awaitable<Result<std::vector<Bar>>> fetch_kotak_history(
    Runtime& runtime, BrokerCredentials credentials, WatchlistSymbol row, std::string interval,
    std::uint32_t days, std::int64_t now, KotakNetOptions net) {
  // The job owns its arguments, since the blocking function takes references and runs on another
  // thread.
  auto job = [credentials = std::move(credentials), row = std::move(row),
              interval = std::move(interval), days, now, net = std::move(net)] {
    return fetch_kotak_history_blocking(credentials, row, interval, days, now, net);
  };
  co_return co_await runtime.run_blocking(std::move(job));
}

}  // namespace tarvine
