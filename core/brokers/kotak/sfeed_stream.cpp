/*
 * Runs the live quote feed as one coroutine that connects, authenticates, subscribes and reads
 * until it is stopped or refused. Session::run loops over attempt, which opens the connection,
 * sends the auth frame, waits in await_session and then stays in stream; the End value each
 * returns decides between waiting, retrying and finishing. Divisors from the session reply must be
 * known before quotes are decoded, so streaming starts after acceptance. Progress goes out through
 * the tick, status and log senders.
 */
#include "core/brokers/kotak/sfeed_stream.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/brokers/kotak/sfeed_messages.h"
#include "core/net/keep_alive.h"
#include "core/net/redact.h"

namespace tarvine {
namespace {

using boost::asio::awaitable;

constexpr unsigned kFirstBackoff = 2;
constexpr unsigned kMaxBackoff = 60;

// How a connection ended: Wait silently, Retry (Reconnecting first), stop, or
// the session refused; Accepted only between the session reply and streaming.
enum class End { Wait, Retry, Offline, Rejected, Accepted };

// The reference members point at parameters held in the frame of run_kotak_sfeed_stream_with, so a
// Session must not outlive that coroutine.
struct Session {
  KotakSFeedIo& io;
  const StopFlag& stop;
  const Sender<LiveTick>& ticks;
  const Sender<StreamStatus>& statuses;
  const Sender<std::string>& log;
  std::string ucc;
  std::string sid;
  std::string feed_url;
  std::string proxy_url;
  KotakStreamTargets targets;
  unsigned backoff_secs = kFirstBackoff;

  // Neither the SID, a URL's query nor a proxy's user-info reaches the log.
  std::string redact(std::string_view text) const {
    std::string out = redact_urls_in(text);
    mask_secret(out, sid);
    return out;
  }

  awaitable<Result<std::unique_ptr<KotakFeedConnection>>> open() {
    // Without a proxy the connection is refused unless the allow_direct hook is set and returns
    // true. The error reaches attempt as a failed connect, so it is logged and retried like one.
    if (proxy_url.empty() && !(io.allow_direct && io.allow_direct())) {
      co_return fail(std::string(kKotakSFeedProxyRequired));
    }
    co_return co_await io.connect(feed_url, proxy_url);
  }

  // Reads until the session is accepted or rejected, or the connection ends.
  awaitable<End> await_session(KotakFeedConnection& connection, SFeedDividerMap& dividers) {
    // The deadline is fixed once, so unrelated messages cannot extend the wait. A timeout of zero
    // or less means no deadline; the reads then run in slices of up to an hour.
    const auto deadline = io.steady_now() + io.session_timeout;
    for (;;) {
      std::chrono::milliseconds left{std::chrono::hours(1)};
      if (io.session_timeout.count() > 0) {
        left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - io.steady_now());
        if (left.count() <= 0) co_return End::Wait;
      }
      auto message = co_await connection.read(left, stop);
      if (!message) co_return End::Wait;
      switch (message->kind) {
        case WsMessage::Kind::Stopped: co_return End::Offline;
        case WsMessage::Kind::Closed: co_return End::Wait;
        case WsMessage::Kind::Timeout:
        // Quotes that arrive before acceptance are dropped, as their divisors are not known yet.
        case WsMessage::Kind::Binary: break;
        case WsMessage::Kind::Text: {
          auto reply = read_kotak_session_reply(message->data);
          if (reply.kind == KotakSessionReply::Kind::Rejected) co_return End::Rejected;
          if (reply.kind == KotakSessionReply::Kind::Accepted) {
            dividers = std::move(reply.dividers);
            co_return End::Accepted;
          }
          break;
        }
      }
      if (is_raised(stop)) co_return End::Offline;
    }
  }

  void on_binary(std::string_view bytes, const SFeedDividerMap& dividers) const {
    const std::int64_t now = io.now_millis() / 1000;
    for (const SFeedQuote& quote : decode_sfeed_frame(bytes, dividers)) {
      // The key must be formatted exactly as in kotak_stream_targets. A quote without a matching
      // row is passed over.
      const auto row = targets.scrip_rows.find(fmt::format("{}:{}", quote.segment, quote.token));
      if (row == targets.scrip_rows.end()) continue;
      ticks.send(kotak_tick(quote, row->second, now));
    }
  }

  awaitable<End> stream(KotakFeedConnection& connection, const SFeedDividerMap& dividers) {
    for (const std::string& frame : kotak_subscription_frames(targets.scrip_keys, targets.index_keys)) {
      (void)co_await connection.send_text(frame);  // a broken connection shows on the read side
    }
    // A ping interval with neither a frame nor the pong means the connection
    // died without a close: it is lost like a closed one.
    FeedKeepAlive keep_alive;
    auto next_ping = io.steady_now();  // the first tick is due at once
    for (;;) {
      if (io.steady_now() >= next_ping) {
        if (keep_alive.on_due(connection.pongs_received()) == FeedKeepAlive::Action::Lost) {
          // With the stop flag raised, a lost connection counts as Offline, so run ends instead of
          // announcing a retry. The read failures below follow the same rule.
          co_return is_raised(stop) ? End::Offline : End::Retry;
        }
        (void)co_await connection.ping();  // a failed ping shows at the next tick
        next_ping = io.steady_now() + io.ping_interval;
        if (is_raised(stop)) break;
      }
      // If the ping is already due the difference is zero or negative, so the read still gets a
      // wait of at least 1 ms.
      const auto until_ping = std::max(
          std::chrono::milliseconds(1),
          std::chrono::duration_cast<std::chrono::milliseconds>(next_ping - io.steady_now()));
      auto message = co_await connection.read(until_ping, stop);
      if (!message) co_return is_raised(stop) ? End::Offline : End::Retry;
      if (message->kind == WsMessage::Kind::Closed) {
        co_return is_raised(stop) ? End::Offline : End::Retry;
      }
      // A read timeout is no sign of life, so only data frames are reported to the keep-alive.
      if (message->kind == WsMessage::Kind::Binary || message->kind == WsMessage::Kind::Text) {
        keep_alive.on_message();
      }
      if (message->kind == WsMessage::Kind::Binary) on_binary(message->data, dividers);
      if (is_raised(stop)) break;
    }
    (void)co_await connection.close();
    co_return End::Offline;
  }

  // One connection attempt and, when it comes up, its whole life.
  awaitable<End> attempt() {
    statuses.send(StreamStatus::connecting());
    log.send(fmt::format("[KotakWS] Connecting to {}...", redact_url(feed_url)));
    auto connection = co_await open();
    if (!connection) {
      log.send(fmt::format("[KotakWS] Connect failed: {}", redact(connection.error())));
      co_return End::Retry;
    }
    KotakFeedConnection& socket = **connection;
    if (auto sent = co_await socket.send_text(kotak_auth_frame(sid, ucc, io.now_millis())); !sent) {
      log.send(fmt::format("[KotakWS] Failed sending auth frame: {}", redact(sent.error())));
      // Wait leads to the same pause as Retry but sends no Reconnecting status.
      co_return End::Wait;
    }
    SFeedDividerMap dividers;
    const End session = co_await await_session(socket, dividers);
    if (session != End::Accepted) co_return session;
    // Reset only once the session is accepted, so a server that connects but never accepts still
    // faces growing pauses.
    backoff_secs = kFirstBackoff;
    statuses.send(StreamStatus::connected());
    co_return co_await stream(socket, dividers);
  }

  awaitable<void> run() {
    // A stop raised before the start gives Offline without a Connecting status first.
    if (is_raised(stop)) {
      statuses.send(StreamStatus::offline());
      co_return;
    }
    for (;;) {
      const End end = co_await attempt();
      if (end == End::Rejected) {
        statuses.send(StreamStatus::error(std::string(kKotakSFeedRejected)));
        // Ends with the error as the last status; an Offline sent after it would replace the
        // reason.
        co_return;
      }
      if (end == End::Offline) break;
      if (end == End::Retry) {
        statuses.send(StreamStatus::reconnecting(fmt::format("Retry in {}s", backoff_secs)));
      }
      co_await io.sleep(std::chrono::seconds(backoff_secs), stop);
      // Doubled after the sleep, so the announced seconds match the actual pause. Repeated
      // failures wait 2, 4, 8, 16, 32 and then 60 seconds.
      backoff_secs = std::min(backoff_secs * 2, kMaxBackoff);
      if (is_raised(stop)) break;
    }
    statuses.send(StreamStatus::offline());
  }
};

}  // namespace

// Everything is taken by value, so the coroutine frame owns it across suspensions while Session
// refers to it.
awaitable<void> run_kotak_sfeed_stream_with(KotakSFeedIo io, BrokerCredentials credentials,
                                            std::vector<WatchlistSymbol> watchlist, StopFlag stop,
                                            Sender<LiveTick> ticks, Sender<StreamStatus> statuses,
                                            Sender<std::string> log) {
  Session session{io,
                  stop,
                  ticks,
                  statuses,
                  log,
                  ascii_upper(trim(credentials.ucc)),
                  trim(credentials.session_sid),
                  kotak_feed_url(credentials.feed_url, io.default_feed_url),
                  trim(credentials.proxy_url),
                  {}};
  // Tested after trimming, so blank credentials count as absent. The task then ends before any
  // connection is tried.
  if (session.ucc.empty() || session.sid.empty()) {
    statuses.send(StreamStatus::error(std::string(kKotakSFeedMissingCredentials)));
    co_return;
  }
  session.targets = kotak_stream_targets(watchlist);
  try {
    co_await session.run();
  } catch (const std::exception& e) {
    // Nothing may escape the task; the user sees why the feed ended.
    const std::string reason = session.redact(e.what());
    log.send(fmt::format("[KotakWS] {}", reason));
    statuses.send(StreamStatus::error(reason));
  }
}

}  // namespace tarvine
