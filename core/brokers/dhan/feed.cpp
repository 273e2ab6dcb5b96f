/*
 * Runs the live feed as a loop of connect, subscribe, read and wait, sending decoded ticks, status
 * changes and log lines through three channels. An inner read loop handles one connection and
 * reports why it ended, and the outer loop uses that to reconnect or finish. The targets are built
 * once from the watchlist and serve both the subscriptions and the decoder's symbol lookup. A
 * raised stop flag ends in Offline, whereas an error decoded from a packet or an exception ends in
 * an error status with no further retry.
 */
#include "core/brokers/dhan/feed.h"

#include <algorithm>
#include <exception>
#include <span>
#include <variant>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/brokers/dhan/feed_requests.h"
#include "core/brokers/dhan/packet_decoder.h"

namespace tarvine {
namespace {

// Retry and Stop both return to the outer loop, which tests the stop flag again to tell them
// apart; Disconnected ends the feed for good.
enum class ReadEnd { Retry, Stop, Disconnected };

// Most members are references to the parameters of run_dhan_feed_with, so a Session must not
// outlive that coroutine's frame.
struct Session {
  DhanFeedIo& io;
  const BrokerCredentials& credentials;
  const StopFlag& stop;
  const Sender<LiveTick>& ticks;
  const Sender<StreamStatus>& statuses;
  const Sender<std::string>& log;
  DhanFeedTargets targets;
  ist::TimeTexts received;

  // Error texts may quote the address; the token never reaches the log.
  std::string redact(std::string_view text) const {
    return dhan_redact(text, {credentials.access_token});
  }

  boost::asio::awaitable<ReadEnd> read_loop(DhanFeedConnection& connection) {
    // Created anew for each connection, so silence on an old socket does not count against the
    // next one.
    DhanKeepAlive keep_alive;
    for (;;) {
      if (is_raised(stop)) co_return ReadEnd::Stop;
      auto message = co_await connection.read(io.idle_timeout, stop);
      if (!message) {
        log.send(fmt::format("[DhanHQ] WebSocket read error: {}", redact(message.error())));
        co_return ReadEnd::Retry;
      }
      switch (message->kind) {
        case WsMessage::Kind::Timeout:
          // Reached when a read has waited idle_timeout without a message. The pong count goes
          // along because a quiet feed may still answer pings; Lost gives up the socket and
          // reconnects, anything else sends another ping.
          if (keep_alive.on_due(connection.pongs_received()) == DhanKeepAlive::Action::Lost) {
            log.send(fmt::format("[DhanHQ] WebSocket read error: {}", kDhanHalfOpenError));
            co_return ReadEnd::Retry;
          }
          (void)co_await connection.ping();  // a failed ping shows up in the next read
          break;
        case WsMessage::Kind::Stopped:
          co_return ReadEnd::Stop;
        case WsMessage::Kind::Closed:
          log.send("[DhanHQ] WebSocket closed by server.");
          co_return ReadEnd::Retry;
        case WsMessage::Kind::Text:
          keep_alive.on_message();
          break;
        case WsMessage::Kind::Binary: {
          keep_alive.on_message();
          const auto& bytes = message->data;
          auto result = decode_dhan_packet(
              std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              targets.symbols, received.update(io.now()));
          // A result that is neither a tick nor an error is passed over, and reading goes on.
          if (auto* tick = std::get_if<LiveTick>(&result)) {
            ticks.send(std::move(*tick));
          } else if (auto* error = std::get_if<Error>(&result)) {
            log.send(fmt::format("[DhanHQ] {}", error->message));
            statuses.send(StreamStatus::error(error->message));
            // Leaves run() without the Offline status, so the error just sent remains the last
            // status.
            co_return ReadEnd::Disconnected;
          }
          break;
        }
      }
    }
  }

  boost::asio::awaitable<void> run() {
    const std::string client_id = trim(credentials.api_key);
    unsigned attempt = 0;
    for (;;) {
      if (is_raised(stop)) break;
      statuses.send(StreamStatus::connecting());
      const std::string url = dhan_feed_url(io.feed_base, credentials.access_token, client_id);
      log.send(fmt::format("[DhanHQ] Connecting to Binary WebSocket v2 (Client: {}, Symbols: {})...",
                           client_id, targets.instruments.size()));
      auto connection = co_await io.connect(url);
      if (!connection) {
        log.send(fmt::format("[DhanHQ] WebSocket connection error: {}", redact(connection.error())));
      } else {
        // A successful connection resets the backoff, so a drop after hours of streaming waits the
        // first delay again, not the longest.
        attempt = 0;
        statuses.send(StreamStatus::connected());
        log.send(
            "[DhanHQ] WebSocket v2 connected. Subscribing in batches of 100 (RequestCode=21 Full "
            "Packet)...");
        for (auto& message : dhan_subscription_messages(targets.instruments)) {
          auto sent = co_await (*connection)->send_text(std::move(message));
          // A failed batch is only logged; the remaining batches are still sent and the read loop
          // starts regardless.
          if (!sent) {
            log.send(fmt::format("[DhanHQ] Subscription send error: {}", redact(sent.error())));
          }
        }
        const ReadEnd end = co_await read_loop(**connection);
        // Frees the socket before the wait, so it is not held open during the backoff.
        connection->reset();  // dropped without a close frame
        if (end == ReadEnd::Disconnected) co_return;
      }
      if (is_raised(stop)) break;
      // The index stops at 5, so the sixth and later failures in a row share one delay. It is read
      // before the increment: the first failure uses entry 0 but is reported as "Retry 1".
      const int delay = kDhanReconnectDelays[std::min(attempt, 5u)];
      ++attempt;
      statuses.send(StreamStatus::reconnecting(fmt::format("Retry {} in {}s", attempt, delay)));
      // The stop flag is not passed to the sleep; it is tested at the top of the loop, before
      // another connection is opened.
      co_await io.sleep(std::chrono::seconds(delay));
    }
    statuses.send(StreamStatus::offline());
  }

};

}  // namespace

boost::asio::awaitable<void> run_dhan_feed_with(DhanFeedIo io, BrokerCredentials credentials,
                                                std::vector<WatchlistSymbol> watchlist,
                                                StopFlag stop, Sender<LiveTick> ticks,
                                                Sender<StreamStatus> statuses,
                                                Sender<std::string> log) {
  // Initialised by position, so the order must follow the member declarations. The session refers
  // to this frame's own copies, which live until the awaited run() is over.
  Session session{io, credentials, stop, ticks, statuses, log, dhan_feed_targets(watchlist), {}};
  try {
    co_await session.run();
  } catch (const std::exception& e) {
    // Nothing may escape the task; the user sees why the feed ended.
    log.send(fmt::format("[DhanHQ] {}", session.redact(e.what())));
    statuses.send(StreamStatus::error(session.redact(e.what())));
  }
}

}  // namespace tarvine
