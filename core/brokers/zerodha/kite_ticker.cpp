/*
 * Runs the live tick stream from the credential check to its final status.
 * run_kite_ticker_stream_with prepares a Session, whose run() loops over connecting, subscribing,
 * reading and waiting. read_loop turns binary frames into ticks and tells run() by its return
 * value whether to reconnect or stop. A raised stop flag ends in the offline status; missing
 * credentials, a 403 while connecting or an exception end in an error status.
 */
#include "core/brokers/zerodha/kite_ticker.h"

#include <algorithm>
#include <array>
#include <exception>
#include <span>

#include <fmt/format.h>
#include <simdjson.h>

#include "core/base/text.h"
#include "core/brokers/zerodha/kite_ticks.h"
#include "core/brokers/zerodha/kite_tokens.h"
#include "core/net/redact.h"

namespace tarvine {
namespace {

constexpr std::array<int, 6> kKiteReconnectDelays = {2, 5, 10, 20, 30, 60};

enum class ReadEnd { Lost, Stop };

// The first five members are references, so a Session must not outlive the objects it was built
// from.
struct Session {
  KiteTickerIo& io;
  const StopFlag& stop;
  const Sender<LiveTick>& ticks;
  const Sender<StreamStatus>& statuses;
  const Sender<std::string>& log;
  std::string api_key;
  std::string access_token;
  std::string proxy_url;
  KiteStreamTargets targets;
  // Delays taken since the last successful connect; it selects the next delay.
  unsigned attempt = 0;

  // Error texts may quote addresses: neither the key, the token, the feed
  // query nor the proxy's user-info reaches the log.
  std::string redact(std::string_view text) const {
    std::string out = redact_urls_in(text);
    mask_secret(out, access_token);
    mask_secret(out, api_key);
    return out;
  }

  // Successive calls give 2, 5, 10, 20, 30 and then 60 s for as long as connecting fails. The 5 is
  // the last index of the table and has to change with its size.
  int next_delay() {
    const int delay = kKiteReconnectDelays[std::min(attempt, 5u)];
    ++attempt;
    return delay;
  }

  void on_text(std::string_view text) const {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    // Text that is not a JSON object is ignored. The parser owns the memory behind root and the
    // views taken from it, so it has to live until the log line is formatted.
    if (parser.parse(text.data(), text.size()).get(root) || !root.is_object()) return;
    std::string_view type;
    if (root["type"].get_string().get(type) || type != "error") return;
    std::string_view data;
    if (root["data"].get_string().get(data)) data = {};
    log.send(fmt::format("[Zerodha] WS error message: {}", data));
  }

  boost::asio::awaitable<ReadEnd> read_loop(KiteFeedConnection& connection) {
    // Created anew for each connection, so no decoder state carries over a reconnect.
    KiteTickDecoder decoder;
    std::vector<LiveTick> decoded;
    for (;;) {
      // Tested before each read so that a steady flow of messages cannot put off the stop; read()
      // gets the flag too and reports Stopped.
      if (is_raised(stop)) co_return ReadEnd::Stop;
      auto message = co_await connection.read(io.idle_timeout, stop);
      if (!message) {
        log.send(fmt::format("[Zerodha] WS read error: {}", redact(message.error())));
        co_return ReadEnd::Lost;
      }
      switch (message->kind) {
        case WsMessage::Kind::Timeout:
          // KiteTicker sends a heartbeat every second: silence means the
          // connection died without a close.
          log.send(fmt::format("[Zerodha] WS read error: {}", kite_idle_error(io.idle_timeout)));
          co_return ReadEnd::Lost;
        case WsMessage::Kind::Stopped: co_return ReadEnd::Stop;
        case WsMessage::Kind::Closed:
          log.send("[Zerodha] KiteTicker socket closed.");
          co_return ReadEnd::Lost;
        case WsMessage::Kind::Text: on_text(message->data); break;
        case WsMessage::Kind::Binary: {
          const auto& bytes = message->data;
          // The span only views the message's bytes, which live until the end of this turn. The
          // clock is read once, so a frame's ticks are decoded with the same receipt time.
          decoder.decode(
              std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              targets.entries, io.now(), decoded);
          for (auto& tick : decoded) ticks.send(std::move(tick));
          break;
        }
      }
    }
  }

  boost::asio::awaitable<void> run() {
    // Built once, so each reconnect uses the same credentials. It contains both secrets, which is
    // why errors pass through redact() before they are logged.
    const std::string url = kite_stream_url(io.wss_url, api_key, access_token);
    for (;;) {
      if (is_raised(stop)) break;
      statuses.send(StreamStatus::connecting());
      log.send(fmt::format("[Zerodha] Connecting to KiteTicker WebSocket ({} tokens)...",
                           targets.tokens.size()));
      auto connection = co_await io.connect(url, proxy_url);
      if (!connection) {
        const std::string reason = redact(connection.error());
        log.send(fmt::format("[Zerodha] WS connect failed: {}", reason));
        // A retry would send the same credentials again, so a 403 ends the stream. Returning here
        // skips the offline status below, leaving the error as the last one sent.
        if (mentions_http_403(reason)) {
          statuses.send(StreamStatus::error(std::string(kKiteRejected)));
          co_return;
        }
        statuses.send(StreamStatus::reconnecting(reason));
        // A stop raised during the connect attempt ends the loop here instead of starting a wait.
        if (is_raised(stop)) break;
        co_await io.sleep(std::chrono::seconds(next_delay()));
        continue;
      }
      // Cleared as soon as the connect succeeds, so the delays start again from 2 s after a later
      // loss.
      attempt = 0;
      statuses.send(StreamStatus::connected());
      log.send("[Zerodha] KiteTicker WebSocket connected.");
      // Subscriptions belong to a connection, so they are sent again after each connect.
      for (auto& message : kite_subscription_messages(targets.tokens)) {
        (void)co_await (*connection)->send_text(std::move(message));  // a failed send shows in the reads
      }
      const ReadEnd end = co_await read_loop(**connection);
      // Releases the old connection before the wait, so it is not held through the delay.
      connection->reset();
      if (end == ReadEnd::Stop) break;
      // The status must not keep saying Connected while the stream waits to reconnect.
      const unsigned shown_attempt = attempt + 1;
      // next_delay() raises attempt, so the number shown is taken before this call. With attempt
      // cleared at the connect, the text reads "Retry 1 in 2s".
      const int delay = next_delay();
      statuses.send(StreamStatus::reconnecting(fmt::format("Retry {} in {}s", shown_attempt, delay)));
      co_await io.sleep(std::chrono::seconds(delay));
    }
    // Reached only through the stop checks and ReadEnd::Stop.
    statuses.send(StreamStatus::offline());
  }
};

}  // namespace

std::string kite_stream_url(std::string_view wss_url, std::string_view api_key,
                            std::string_view access_token) {
  return fmt::format("{}?api_key={}&access_token={}", wss_url, api_key, access_token);
}

std::string kite_idle_error(std::chrono::milliseconds idle) {
  // Whole seconds are shown as such: 10000 ms gives "10 s", 1500 ms gives "1500 ms".
  if (idle.count() % 1000 == 0) return fmt::format("no message for {} s", idle.count() / 1000);
  return fmt::format("no message for {} ms", idle.count());
}

bool mentions_http_403(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Goes on after a hit that is part of a longer number: in "port 4030: 403" the first hit is
  // followed by a digit, and the second one counts.
  for (std::size_t at = text.find("403"); at != std::string_view::npos; at = text.find("403", at + 1)) {
    const bool before = at > 0 && digit(text[at - 1]);
    const bool after = at + 3 < text.size() && digit(text[at + 3]);
    if (!before && !after) return true;
  }
  return false;
}

boost::asio::awaitable<void> run_kite_ticker_stream_with(KiteTickerIo io,
                                                         BrokerCredentials credentials,
                                                         std::vector<WatchlistSymbol> watchlist,
                                                         StopFlag stop, Sender<LiveTick> ticks,
                                                         Sender<StreamStatus> statuses,
                                                         Sender<std::string> log) {
  // The values follow the member order of Session. The references bind to this coroutine's own
  // parameters, which stay in its frame until run() has finished.
  Session session{io,   stop, ticks, statuses, log, trim(credentials.api_key),
                  trim(credentials.access_token), trim(credentials.proxy_url), {}};
  if (session.api_key.empty() || session.access_token.empty()) {
    log.send(fmt::format("[Zerodha] {}", kKiteMissingCredentials));
    statuses.send(StreamStatus::error(std::string(kKiteMissingCredentials)));
    co_return;
  }
  session.targets = kite_stream_targets(watchlist);
  try {
    co_await session.run();
  } catch (const std::exception& e) {
    // Nothing may escape the task; the user sees why the feed ended.
    const std::string reason = session.redact(e.what());
    log.send(fmt::format("[Zerodha] {}", reason));
    statuses.send(StreamStatus::error(reason));
  }
}

}  // namespace tarvine
