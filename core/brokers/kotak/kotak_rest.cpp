#include "core/brokers/kotak/kotak_rest.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "core/base/text.h"

namespace tarvine {
namespace {

std::string code_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return std::to_string(value.get<std::int64_t>());
  }
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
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
    if (b0 >= 0xF0)
      len = 4;
    else if (b0 >= 0xE0)
      len = 3;
    else if (b0 >= 0xC0)
      len = 2;
    if (i + len > text.size()) len = text.size() - i;
    bool control = b0 < 32 || b0 == 127;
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
      break;
    }
  }
  return fmt::format("stCode={}, message={}", code, clean_message(message));
}

Result<HttpClient> kotak_http_client(const BrokerCredentials& credentials, int timeout_secs) {
  HttpClientOptions options;
  options.timeout_secs = timeout_secs;
  const std::string proxy = trim(credentials.proxy_url);
  if (!proxy.empty()) {
    options.proxy = proxy;
  } else if (!direct_egress_allowed()) {
    return fail(kKotakProxyRequiredText);
  }
  return HttpClient::create(std::move(options));
}

bool direct_egress_allowed() {
  const char* value = std::getenv("KOTAK_ALLOW_DIRECT_EGRESS");
  if (value == nullptr) return false;
  const std::string_view v(value);
  return v == "1" || iequals_ascii(v, "true");
}

}  // namespace tarvine
