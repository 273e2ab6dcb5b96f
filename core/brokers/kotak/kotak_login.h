#pragma once
// Kotak Neo's session login: tradeApiLogin (mobile number, UCC, TOTP) gives a
// view session; tradeApiValidate (MPIN) under it gives the trading session,
// its base address and the SFeed address (or the configuration lookup does).

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/brokers/kotak/kotak_endpoints.h"
#include "core/config/records.h"
#include "core/market/session_update.h"
#include "core/net/http_client.h"

namespace tarvine {

class Runtime;

inline constexpr int kKotakLoginTimeoutSecs = 20;

// The fields the login sends, prepared and checked in order (consumer key,
// UCC, mobile number, MPIN); the first failure is the error.
struct KotakLoginInputs {
  std::string consumer_key;
  std::string ucc;     // upper-cased
  std::string mobile;  // normalised
  std::string mpin;
};
Result<KotakLoginInputs> check_kotak_login_credentials(const BrokerCredentials& credentials);

struct KotakViewSession {
  std::string token;
  std::string sid;
};
struct KotakValidatedSession {
  std::string token;
  std::string sid;
  std::optional<std::string> base_url;  // without trailing "/"
  std::optional<std::string> data_center;
  std::optional<std::string> feed_url;  // a trimmed "ws..." feedUrl
};

HttpRequest kotak_login_request(std::string_view login_host, const KotakLoginInputs& inputs,
                                std::string_view totp);
Result<KotakViewSession> read_kotak_login_reply(const HttpResponse& response);
HttpRequest kotak_validate_request(std::string_view login_host, const KotakLoginInputs& inputs,
                                   const KotakViewSession& view);
Result<KotakValidatedSession> read_kotak_validate_reply(const HttpResponse& response);

// GET {config_host}/5config/config?appVersion=2.0.0&platform=api&environment=prod
HttpRequest kotak_config_request(std::string_view config_host);
// The data center's broadcast endpoint from a configuration reply, or nothing.
std::optional<std::string> read_kotak_config_reply(const HttpResponse& response,
                                                   std::string_view data_center);

// The whole login; requests go one after another, never retried.
boost::asio::awaitable<Result<SessionUpdate>> kotak_session_login(Runtime& runtime,
                                                                  KotakEndpoints endpoints,
                                                                  BrokerCredentials credentials);

}  // namespace tarvine
