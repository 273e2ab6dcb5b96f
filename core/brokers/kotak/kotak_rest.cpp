/*
 * Supplies the common steps around Kotak's HTTP calls: building the client, wording a refusal, and
 * tidying values that go into a request or come out of a reply. Client creation fails closed:
 * without a proxy it goes ahead only if the egress switch says yes, and by default that switch
 * reads the environment. The sid checks build their errors through kotak_error_summary, which
 * filters and shortens the server's text first. Nothing is remembered between calls, so the
 * functions can be used in any order.
 */
#include "core/brokers/kotak/kotak_rest.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "core/base/http_status.h"
#include "core/base/text.h"

namespace tarvine {
namespace {

std::string code_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  // The library's is_number_integer is also true for unsigned values, hence the second test.
  // Parsed whole numbers of zero and up are stored as unsigned and take the branch below; this one
  // serves values such as -5.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return std::to_string(value.get<std::int64_t>());
  }
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // Numbers above the signed 64-bit maximum read as "unknown", just like fractions, booleans and
    // null.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::to_string(u);
    }
  }
  return "unknown";
}

// Drops code points below 32 and 127..159, keeps at most 120 of the rest.
std::string clean_message(std::string_view text) {
  std::string out;
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < text.size() && kept < 120) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    // The lead byte gives the length of the UTF-8 sequence, so a character is kept or dropped
    // whole and the limit counts characters, not bytes: 120 of them can take 480 bytes. A stray
    // continuation byte counts as a character of its own.
    if (b0 >= 0xF0)
      len = 4;
    else if (b0 >= 0xE0)
      len = 3;
    else if (b0 >= 0xC0)
      len = 2;
    // A sequence cut off at the end of the text is shortened to what is there. This also makes the
    // read of text[i + 1] below valid, since `len` is 2 only when two bytes remain.
    if (i + len > text.size()) len = text.size() - i;
    bool control = b0 < 32 || b0 == 127;
    // Code points 128 to 159 are encoded as C2 80 to C2 9F, so they need the second byte to be
    // recognised.
    if (len == 2 && b0 == 0xC2) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      control = b1 >= 0x80 && b1 <= 0x9F;
    }
    if (!control) {
      out.append(text.substr(i, len));
      ++kept;
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string kotak_error_summary(const nlohmann::json& reply) {
  std::string code = "unknown";
  std::string message = "request rejected";
  if (reply.is_object()) {
    if (const auto it = reply.find("stCode"); it != reply.end()) {
      code = code_text(*it);
    } else if (const auto c = reply.find("code"); c != reply.end()) {
      code = code_text(*c);
    }
    for (const char* key : {"errMsg", "message", "error"}) {
      const auto it = reply.find(key);
      if (it == reply.end()) continue;
      if (it->is_string()) message = it->get<std::string>();
      // The first key present decides, even when its value is not a string: {"errMsg": null,
      // "message": "x"} keeps "request rejected".
      break;
    }
  }
  return fmt::format("stCode={}, message={}", code, clean_message(message));
}

Result<HttpClient> kotak_http_client(const BrokerCredentials& credentials, int timeout_secs) {
  return kotak_http_client(credentials, timeout_secs, KotakNetOptions{});
}

Result<HttpClient> kotak_http_client(const BrokerCredentials& credentials, int timeout_secs,
                                     const KotakNetOptions& net) {
  HttpClientOptions options;
  options.timeout_secs = timeout_secs;
  options.extra_ca_file = net.extra_ca_file;
  const std::string proxy = trim(credentials.proxy_url);
  // A proxy is used even where direct egress is allowed. Without one, an unset allow_direct counts
  // as a refusal, and the switch is asked again for each client.
  if (!proxy.empty()) {
    options.proxy = proxy;
  } else if (!(net.allow_direct && net.allow_direct())) {
    return fail(kKotakProxyRequiredText);
  } else {
    options.proxy = std::string();  // none, and none from the environment either
  }
  return HttpClient::create(std::move(options));
}

bool direct_egress_value_allows(const char* value) {
  if (value == nullptr) return false;
  const std::string_view v(value);
  return v == "1" || iequals_ascii(v, "true");
}

bool direct_egress_allowed() { return direct_egress_value_allows(std::getenv("KOTAK_ALLOW_DIRECT_EGRESS")); }

bool is_all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string normalize_kotak_mobile(std::string_view mobile_no) {
  std::string kept;
  // Separators vanish before the length is judged: "98765 43210" leaves ten digits and becomes
  // "+919876543210", and "919876543210" gets only the "+" and ends up the same.
  for (char c : trim_view(mobile_no)) {
    if ((c >= '0' && c <= '9') || c == '+') kept += c;
  }
  if (kept.empty() || kept.front() == '+') return kept;
  if (kept.size() == 10) return fmt::format("+91{}", kept);
  return fmt::format("+{}", kept);
}

KotakInterval kotak_interval(std::string_view interval) {
  // Case is folded, so "1M" means one minute here, not a month.
  const std::string key = ascii_lower(trim_view(interval));
  struct Row {
    std::string_view forms[4];
    std::string_view code;
    std::uint32_t days;
  };
  static constexpr Row kRows[] = {
      {{"1", "1m", "1min", ""}, "1min", 30},      {{"3", "3m", "3min", ""}, "3min", 30},
      {{"5", "5m", "5min", ""}, "5min", 30},      {{"10", "10m", "10min", ""}, "10min", 60},
      {{"15", "15m", "15min", ""}, "15min", 60},  {{"30", "30m", "30min", ""}, "30min", 90},
      {{"60", "60m", "60min", "1h"}, "60min", 90}, {{"w", "1w", "week", ""}, "W", 180},
  };
  // The empty entries in `forms` only fill up the array. An empty key skips the table and, like an
  // unlisted one such as "1d" or "2h", gets daily candles in spans of 180 days.
  if (!key.empty()) {
    for (const Row& row : kRows) {
      for (std::string_view form : row.forms) {
        if (!form.empty() && form == key) return {std::string(row.code), row.days};
      }
    }
  }
  return {"D", 180};
}

Result<std::string> require_view_sid(std::optional<std::string> sid, int http_status,
                                     const nlohmann::json& reply) {
  // Only an absent sid is an error; the reply is read just to word it.
  if (sid) return std::move(*sid);
  return fail(fmt::format("Kotak tradeApiLogin missing view sid ({}): {}",
                          http_status_text(http_status), kotak_error_summary(reply)));
}

Result<std::string> require_validate_sid(std::optional<std::string> sid, int http_status,
                                         const nlohmann::json& reply) {
  if (sid) return std::move(*sid);
  return fail(fmt::format("Kotak tradeApiValidate missing sid ({}): {}",
                          http_status_text(http_status), kotak_error_summary(reply)));
}

// A text made only of slashes comes back present but empty; non_empty_string is what turns that
// into absent.
std::optional<std::string> trim_trailing_slashes(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  while (!text->empty() && text->back() == '/') text->pop_back();
  return text;
}

std::optional<std::string> non_empty_string(std::optional<std::string> text) {
  if (!text || text->empty()) return std::nullopt;
  return text;
}

}  // namespace tarvine
