/*
 * Keeps one live feed running: it creates a session over HTTP, connects, authenticates, subscribes
 * and reads until the connection ends, then waits and starts again from the session. run() drives
 * this cycle, and the other Session steps report back to it through their results. Ticks, statuses
 * and log lines leave through three channels. The stream ends when the stop flag is up, session
 * creation fails with a 401, the handshake is rejected or an exception is caught. Network and
 * clock access comes from NorenWsIo.
 */
#include "core/brokers/aliceblue/noren_stream.h"

#include <exception>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/text.h"
#include "core/brokers/aliceblue/aliceblue_profile.h"
#include "core/brokers/aliceblue/noren_decoder.h"
#include "core/brokers/aliceblue/noren_messages.h"
#include "core/json/tree.h"
#include "core/net/keep_alive.h"
#include "core/net/redact.h"

namespace tarvine {
namespace {

constexpr std::array<int, 6> kNorenReconnectDelays = {2, 5, 10, 20, 30, 60};

using SteadyClock = std::chrono::steady_clock;

enum class Next { Retry, End };

// Never negative, and truncated to whole milliseconds: 0.4 ms left gives 0, which handshake()
// takes as expired.
std::chrono::milliseconds until(SteadyClock::time_point deadline, SteadyClock::time_point now) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

boost::asio::awaitable<Result<AliceBlueProfile>> read_profile(const NorenWsIo& io,
                                                               const std::string& token) {
  BrokerEndpoints endpoints;
  endpoints.aliceblue_api_base = io.api_base;
  auto reply = co_await io.http(aliceblue_profile_request(endpoints, token));
  if (!reply) co_return std::move(reply).take_error();
  co_return read_aliceblue_profile_reply(*reply);
}

// State of one stream run. The references point to the parameters of run_noren_ws_stream_with,
// which must outlive it; only `attempt` and `last_ticks` change once run() has started.
struct Session {
  NorenWsIo& io;
  const BrokerCredentials& credentials;
  const StopFlag& stop;
  const Sender<LiveTick>& ticks;
  const Sender<StreamStatus>& statuses;
  const Sender<std::string>& log;
  NorenTargets targets;
  std::string token;        // trimmed session token
  std::string susertoken;   // what the feed accepts as proof: as secret as the token
  unsigned attempt = 0;

  // Server replies and error texts may repeat a URL or a secret, so they pass through here before
  // they reach the log or a status.
  std::string redact(std::string_view text) const {
    std::string out = redact_urls_in(text);
    mask_secret(out, token);
    mask_secret(out, susertoken);
    return out;
  }

  // Offline when the flag is up; else the next wait of the schedule.
  boost::asio::awaitable<Next> reconnect() {
    if (is_raised(stop)) {
      statuses.send(StreamStatus::offline());
      co_return Next::End;
    }
    // The index uses the count before the increment: the first failure reports "Retry 1 in 2s",
    // the sixth and later ones wait 60 s.
    const int delay = kNorenReconnectDelays[std::min(attempt, 5u)];
    ++attempt;
    statuses.send(StreamStatus::reconnecting(fmt::format("Retry {} in {}s", attempt, delay)));
    co_await io.sleep(std::chrono::seconds(delay));
    co_return Next::Retry;
  }

  // true: authenticated; false: retry; nullopt: rejected (the stream ends).
  boost::asio::awaitable<std::optional<bool>> handshake(NorenConnection& connection) {
    // One deadline covers the whole wait: messages skipped below shorten the next read instead of
    // restarting the time-out.
    const auto deadline = io.steady_now() + io.handshake_timeout;
    for (;;) {
      const auto left = until(deadline, io.steady_now());
      if (left.count() == 0) co_return false;
      auto message = co_await connection.read(left, StopFlag{});
      if (!message) co_return false;
      if (message->kind != WsMessage::Kind::Text) {
        if (message->kind == WsMessage::Kind::Binary) continue;
        co_return false;  // time-out, end of stream
      }
      const auto ack = noren_ack_status(message->data);
      if (!ack) continue;
      if (*ack == "OK") co_return true;
      const std::string reason =
          fmt::format("NorenWS rejected handshake: {}", redact(message->data));
      log.send(fmt::format("[AliceBlue] {}", reason));
      statuses.send(StreamStatus::error(reason));
      co_return std::nullopt;
    }
  }

  // Needs `last_ticks` set, so it may be called only while read_loop() runs. Messages that are no
  // tick, or give no price, are dropped without a log line.
  void on_tick_json(const nlohmann::json& message) const {
    NorenLastTicks& last = *last_ticks;
    if (auto tick = decode_noren_tick(message, targets.token_map, last, io.now())) {
      ticks.send(std::move(*tick));  // a closed tick channel does not stop the stream
    }
  }

  NorenLastTicks* last_ticks = nullptr;

  // Asked when the heartbeat falls due. A WebSocket ping goes with every
  // heartbeat, which the server must answer even on a quiet feed; a
  // heartbeat interval without a message or that pong means the connection
  // died without a close.
  bool lost(const NorenConnection& connection, FeedKeepAlive& keep_alive) const {
    if (keep_alive.on_due(connection.pongs_received()) != FeedKeepAlive::Action::Lost) return false;
    log.send(fmt::format("[AliceBlue] NorenWS read error: {}", kNoAnswerToPing));
    return true;
  }

  // Returns when the connection is lost or the stop flag is up.
  boost::asio::awaitable<void> read_loop(NorenConnection& connection) {
    FeedKeepAlive keep_alive;
    auto next_beat = io.steady_now() + io.heartbeat_interval;
    for (;;) {
      // A busy feed may never let a read time out: the heartbeat goes out anyway.
      if (io.steady_now() >= next_beat) {
        // Judges the interval that just ended, so it must come before the new heartbeat and ping.
        if (lost(connection, keep_alive)) co_return;
        if (!(co_await connection.send_text(std::string(kNorenHeartbeat))).ok()) co_return;
        (void)co_await connection.ping();  // a failed ping shows at the next beat
        // Counted from now, not from the missed due time, so a delayed beat is not followed by a
        // burst of them.
        next_beat = io.steady_now() + io.heartbeat_interval;
      }
      auto message = co_await connection.read(until(next_beat, io.steady_now()), stop);
      if (!message) {
        log.send(fmt::format("[AliceBlue] NorenWS read error: {}", redact(message.error())));
        co_return;
      }
      if (message->kind == WsMessage::Kind::Text || message->kind == WsMessage::Kind::Binary) {
        keep_alive.on_message();
      }
      switch (message->kind) {
        case WsMessage::Kind::Timeout: {
          // The read waits only until the next heartbeat is due.
          if (lost(connection, keep_alive)) co_return;
          auto sent = co_await connection.send_text(std::string(kNorenHeartbeat));
          if (!sent.ok()) co_return;
          (void)co_await connection.ping();
          next_beat = io.steady_now() + io.heartbeat_interval;
          break;
        }
        case WsMessage::Kind::Stopped: co_return;
        case WsMessage::Kind::Closed:
          log.send("[AliceBlue] NorenWS connection closed by server.");
          co_return;
        case WsMessage::Kind::Text: {
          const auto json = parse_json_tree(message->data);
          if (json.is_discarded()) break;
          const std::string type = noren_message_type(json);
          if (type == "tk" || type == "tf" || type == "dk" || type == "df") {
            on_tick_json(json);
          } else if (type == "ck" || type == "cf") {
            const auto status = noren_ack_status(message->data);
            // Unlike in handshake(), an acknowledgement without a status is ignored once the feed
            // runs; a status other than OK drops the connection and leads to a retry.
            if (status && !status->empty() && *status != "OK") {
              log.send(fmt::format("[AliceBlue] NorenWS session rejected: {}", redact(message->data)));
              co_return;
            }
          }
          break;
        }
        case WsMessage::Kind::Binary: {
          if (!is_valid_utf8(message->data)) break;
          const auto json = parse_json_tree(message->data);
          if (!json.is_discarded()) on_tick_json(json);
          break;
        }
      }
      if (is_raised(stop)) co_return;
    }
  }

  // Each round starts with a new session, even when only the connection was lost. A failed step
  // frees its connection before reconnect() sleeps, so none is held open during a wait of up to 60
  // s.
  boost::asio::awaitable<void> run() {
    for (;;) {
      if (is_raised(stop)) {
        statuses.send(StreamStatus::offline());
        co_return;
      }
      statuses.send(StreamStatus::connecting());
      log.send("[AliceBlue] Creating NorenWS session (invalidateWsSess -> createWsSess)...");
      auto user = co_await create_noren_ws_session(io, credentials);
      if (!user) {
        const std::string reason = redact(user.error());
        log.send(fmt::format("[AliceBlue] WS session creation failed: {}", reason));
        // The text is the only carrier of the HTTP status at this point. A 401 ends the stream
        // with an error; other failures are retried.
        if (mentions_http_401(reason)) {
          statuses.send(StreamStatus::error(reason));
          co_return;
        }
        if (co_await reconnect() == Next::End) co_return;
        continue;
      }
      log.send(fmt::format("[AliceBlue] Connecting to NorenWS ({}) as {}_API ({} symbols)...",
                           redact_url(io.ws_url), *user, targets.subscriptions.size()));
      auto connection = co_await io.connect(io.ws_url);
      if (!connection) {
        log.send(fmt::format("[AliceBlue] NorenWS connect error: {}", redact(connection.error())));
        if (co_await reconnect() == Next::End) co_return;
        continue;
      }
      auto sent = co_await (*connection)->send_text(noren_auth_message(*user, credentials.access_token));
      if (!sent.ok()) {
        log.send(fmt::format("[AliceBlue] Handshake send error: {}", redact(sent.error())));
        connection->reset();
        if (co_await reconnect() == Next::End) co_return;
        continue;
      }
      const auto accepted = co_await handshake(**connection);
      if (!accepted) co_return;  // rejected: Error already sent
      if (!*accepted) {
        log.send("[AliceBlue] Timed out waiting for NorenWS 'ck' handshake.");
        connection->reset();
        if (co_await reconnect() == Next::End) co_return;
        continue;
      }
      statuses.send(StreamStatus::connected());
      // Reset only after authentication: connections that open but then fail the handshake keep
      // climbing the schedule.
      attempt = 0;
      log.send("[AliceBlue] NorenWS authenticated ('ck' OK). Subscribing in batches of 50...");
      for (auto& text : noren_subscription_messages(targets.subscriptions)) {
        (void)co_await (*connection)->send_text(std::move(text));  // a failed batch shows in the reads
      }
      // A new map for each connection: values from before a drop must not fill gaps in ticks after
      // it. The pointer is cleared before the map goes out of scope.
      NorenLastTicks last;
      last_ticks = &last;
      co_await read_loop(**connection);
      last_ticks = nullptr;
      connection->reset();
      // A stop seen in read_loop() also ends up here, where reconnect() sends the offline status
      // instead of waiting.
      if (co_await reconnect() == Next::End) co_return;
    }
  }
};

}  // namespace

// Matches 401 only as a whole number: "(HTTP 401)" counts, "14013" and "4010" do not. The search
// goes on after a rejected hit, so "4010, then 401" still matches.
bool mentions_http_401(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t at = text.find("401"); at != std::string_view::npos; at = text.find("401", at + 1)) {
    const bool before = at > 0 && digit(text[at - 1]);
    const bool after = at + 3 < text.size() && digit(text[at + 3]);
    if (!before && !after) return true;
  }
  return false;
}

// Returns the user id the session was created for, which the handshake must then use. The old
// session is invalidated before each creation, and that reply is ignored. If the first creation is
// refused, the profile's client id gets one try, provided it differs from the id already used.
boost::asio::awaitable<Result<std::string>> create_noren_ws_session(
    const NorenWsIo& io, const BrokerCredentials& credentials) {
  const std::string token = trim(credentials.access_token);
  if (token.empty()) co_return fail("Missing AliceBlue access token");
  std::string user = trim(credentials.api_key);
  if (user.empty()) {
    auto profile = co_await read_profile(io, token);
    if (!profile) co_return std::move(profile).take_error();
    user = profile->client_id;
  }
  (void)co_await io.http(noren_invalidate_request(io.api_base, token, user));
  auto first = co_await io.http(noren_create_request(io.api_base, token, user));
  if (!first) co_return std::move(first).take_error();
  // run() recognises the expired session by the 401 in this text; without it the stream would keep
  // retrying.
  if (first->status == 401) co_return fail("AliceBlue session expired on createWsSess (HTTP 401)");
  if (noren_session_created(*first)) co_return user;

  const std::string first_error = noren_session_error(*first);
  auto profile = co_await read_profile(io, token);
  if (!profile || profile->client_id == user) co_return fail(first_error);
  const std::string client_id = profile->client_id;
  (void)co_await io.http(noren_invalidate_request(io.api_base, token, client_id, false));
  auto second = co_await io.http(noren_create_request(io.api_base, token, client_id, false));
  if (!second) co_return std::move(second).take_error();
  // Any 2xx is enough here, whatever the body says; a refusal returns the first reply's error, not
  // this one's.
  if (second->is_success()) co_return client_id;
  co_return fail(first_error);
}

// Parameters are taken by value because a coroutine may run on after its caller's arguments are
// gone; the copies live in its frame, and Session refers to them.
boost::asio::awaitable<void> run_noren_ws_stream_with(NorenWsIo io, BrokerCredentials credentials,
                                                      std::vector<WatchlistSymbol> watchlist,
                                                      StopFlag stop, Sender<LiveTick> ticks,
                                                      Sender<StreamStatus> statuses,
                                                      Sender<std::string> log) {
  // Aggregate initialisation follows the member order of Session, so moving its members changes
  // what lands where; `attempt` and `last_ticks` keep their defaults.
  Session session{io, credentials, stop, ticks, statuses, log, noren_targets(watchlist),
                  trim(credentials.access_token), {}};
  if (!session.token.empty()) session.susertoken = noren_susertoken(session.token);
  try {
    co_await session.run();
  } catch (const std::exception& e) {
    // Nothing may escape the task; the user sees why the feed ended.
    const std::string reason = session.redact(e.what());
    log.send(fmt::format("[AliceBlue] {}", reason));
    statuses.send(StreamStatus::error(reason));
  }
}

}  // namespace tarvine
