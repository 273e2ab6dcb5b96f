/*
 * Keeps one live stream going until the stop flag is raised. run() repeats attempt(), which gets a
 * feed address, connects, subscribes and stays in read_loop until the connection ends; a plain
 * return and an exception both lead to the next retry. Frames go through the decoder and leave as
 * ticks, while progress goes out on the status and log channels. The stop flag is checked between
 * these stages, since a raised flag must end the loop instead of starting another wait.
 */
#include "core/brokers/upstox/feed.h"

#include <exception>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/brokers/mod/reconnect_schedule.h"
#include "core/brokers/upstox/feed_decoder.h"
#include "core/brokers/upstox/feed_requests.h"
#include "core/net/keep_alive.h"
#include "core/net/redact.h"

namespace tarvine {
namespace {

// The references point at parameters of run_upstox_v3_stream_with, which live in its coroutine
// frame until run() has finished. A Session must not outlive that frame.
struct Session {
  UpstoxFeedIo& io;
  const std::string token;
  const StopFlag& stop;
  const Sender<LiveTick>& ticks;
  const Sender<StreamStatus>& statuses;
  const Sender<std::string>& log;
  const UpstoxFeedTargets targets;
  // Updated before each decode, so all ticks of one frame carry the same receipt time.
  ist::TimeTexts received;

  void send_all(std::vector<LiveTick> batch) const {
    for (auto& tick : batch) ticks.send(std::move(tick));
  }

  boost::asio::awaitable<void> read_loop(UpstoxFeedConnection& connection) {
    // New for each connection: a ping left unanswered on the last one must not count against this
    // one.
    FeedKeepAlive keep_alive;
    for (;;) {
      auto message = co_await connection.read(io.idle_timeout, stop);
      if (!message) co_return;  // read error: dropped, retried, not logged
      // Only data frames count as messages here; a timeout has to reach on_due with the idle state
      // intact.
      if (message->kind == WsMessage::Kind::Binary || message->kind == WsMessage::Kind::Text) {
        keep_alive.on_message();
      }
      switch (message->kind) {
        case WsMessage::Kind::Timeout:
          // An unanswered ping means the peer is gone: dropped like a read error.
          if (keep_alive.on_due(connection.pongs_received()) == FeedKeepAlive::Action::Lost) co_return;
          (void)co_await connection.ping();
          break;
        case WsMessage::Kind::Stopped:
        case WsMessage::Kind::Closed:
          co_return;
        case WsMessage::Kind::Binary: {
          const auto& data = message->data;
          send_all(decode_upstox_feed(
              upstox::Bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
              targets.hosts, received.update(io.now())));
          break;
        }
        case WsMessage::Kind::Text:
          send_all(decode_upstox_text_frame(message->data, targets.hosts, received.update(io.now())));
          break;
      }
      // Catches a flag raised while a frame was being decoded, before the next read begins.
      if (is_raised(stop)) co_return;
    }
  }

  // One attempt: authorize, connect, subscribe, read until the connection ends.
  boost::asio::awaitable<void> attempt(ReconnectSchedule& schedule) {
    log.send("[Upstox] Fetching dynamic V3 authorized WebSocket URL...");
    auto reply = co_await io.authorize(upstox_authorize_url(io.v3_base), token);
    // A failed request and a reply without a usable address both end up as an empty optional, so
    // they share one log line and one retry path.
    const std::optional<std::string> url =
        reply ? upstox_authorized_feed_url(*reply) : std::optional<std::string>();
    if (!url) {
      log.send("[Upstox] Could not authorize V3 WebSocket URL \xE2\x80\x94 check Access Token.");
      co_return;
    }
    auto connection = co_await io.connect(*url);
    if (!connection) {
      log.send(fmt::format("[Upstox] V3 WebSocket connect error: {}",
                           upstox_redact(connection.error(), {token, *url})));
      co_return;
    }
    // Reset only once the socket stands, so failed authorizations and connects keep counting up
    // from one attempt to the next.
    schedule.reset();
    statuses.send(StreamStatus::connected());
    log.send(fmt::format("[Upstox] Connected to V3 Feeder. Subscribing to {} instruments...",
                         targets.subscribe_keys.size()));
    // A failed send shows up as a read error on the dead connection.
    (void)co_await (*connection)->send_binary(upstox_subscription_message(targets.subscribe_keys));
    co_await read_loop(**connection);
  }

  boost::asio::awaitable<void> run() {
    ReconnectSchedule schedule;
    for (;;) {
      if (is_raised(stop)) break;
      statuses.send(StreamStatus::connecting());
      std::optional<std::string> fault;
      try {
        co_await attempt(schedule);
      } catch (const std::exception& e) {
        // Copied, because the text belongs to the exception, which is gone after the handler.
        fault = e.what();
      }
      // Nothing may end the stream but the stop flag: a fault is one more retry.
      if (fault) log.send(fmt::format("[Upstox] V3 stream error: {}", upstox_redact(*fault, {token})));
      // A stop during the attempt leaves here, without a Reconnecting status or a wait.
      if (is_raised(stop)) break;
      const auto retry = schedule.next();
      statuses.send(StreamStatus::reconnecting(
          fmt::format("Retry {} in {}s", retry.attempt, retry.delay_secs)));
      co_await io.sleep(std::chrono::seconds(retry.delay_secs));
    }
    statuses.send(StreamStatus::offline());
  }
};

}  // namespace

// Masking comes before cutting: a whole feed address given as a secret would no longer match once
// redact_urls_in had shortened it.
std::string upstox_redact(std::string_view text, std::initializer_list<std::string_view> secrets) {
  std::string out(text);
  for (std::string_view secret : secrets) mask_secret(out, secret);
  return redact_urls_in(out);
}

boost::asio::awaitable<void> run_upstox_v3_stream_with(UpstoxFeedIo io, BrokerCredentials credentials,
                                                       std::vector<WatchlistSymbol> watchlist,
                                                       StopFlag stop, Sender<LiveTick> ticks,
                                                       Sender<StreamStatus> statuses,
                                                       Sender<std::string> log) {
  Session session{io,       trim(credentials.access_token), stop, ticks, statuses, log,
                  upstox_feed_targets(watchlist), {}};
  co_await session.run();
}

}  // namespace tarvine
