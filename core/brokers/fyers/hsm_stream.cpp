/*
 * Runs one live feed from access token to ticks, reconnecting until it is stopped. The key and the
 * topics are worked out once, before the first connection, and reused for each later one. A
 * connection then sends its requests and stays in the read loop, where binary frames are
 * acknowledged, decoded and passed on as ticks. Decoder states and the acknowledgement interval
 * belong to a single connection and start afresh with the next. A bad key or an exception ends the
 * run with an error status, while lost connections lead to a delayed retry.
 */
#include "core/brokers/fyers/hsm_stream.h"

#include <exception>
#include <span>
#include <variant>

#include <fmt/format.h>

#include "core/base/ist.h"
#include "core/brokers/fyers/hsm_decoder.h"
#include "core/brokers/fyers/hsm_messages.h"
#include "core/brokers/fyers/hsm_topics.h"
#include "core/brokers/mod/reconnect_schedule.h"
#include "core/net/keep_alive.h"
#include "core/net/redact.h"

namespace tarvine {
namespace {

// Only a view: the string must outlive it and stay unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& data) {
  return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

// The references point at the parameters of run_fyers_hsm_stream_with, which outlive the session.
// It is filled by position there, so the order of the fields matters.
struct Session {
  FyersHsmIo& io;
  const BrokerCredentials& credentials;
  const StopFlag& stop;
  const Sender<LiveTick>& ticks;
  const Sender<StreamStatus>& statuses;
  const Sender<std::string>& log;
  FyersStreamTargets targets;
  TopicTickers topic_tickers;
  std::vector<std::vector<std::string>> batches;
  std::size_t topic_count = 0;
  std::string hsm_key;

  // Error texts must not carry the token or the key, whatever the transport says.
  std::string redact(std::string_view text) const {
    // Both forms of the token are masked as well as the key. Pieces under 4 characters are left
    // out, since masking them would garble ordinary words; this also covers a key that is not yet
    // set.
    std::string out = redact_urls_in(text);
    const std::string bare_token = fyers_symbol_token_auth(credentials.access_token);
    for (std::string_view secret : {std::string_view(credentials.access_token),
                                    std::string_view(bare_token), std::string_view(hsm_key)}) {
      if (secret.size() >= 4) mask_secret(out, secret);
    }
    return out;
  }

  // Needs targets to be filled first. The topics found here stay fixed for the whole run, so
  // reconnecting does not ask for symbol tokens again.
  boost::asio::awaitable<void> resolve_topics() {
    topic_tickers = fyers_index_topic_tickers(targets.tickers);
    auto reply = co_await io.symbol_tokens(
        fyers_symbol_token_request(io.data_base, credentials.access_token, targets.tickers));
    // Without a client even the index topics are dropped; a request that merely failed keeps them.
    // The default topic is ensured in either case, after the other topics are settled.
    if (!reply.client_built) {
      topic_tickers.clear();
    } else if (reply.body) {
      add_symbol_token_topics(*reply.body, topic_tickers);
    }
    ensure_default_topic(topic_tickers);
    batches = fyers_topic_batches(topic_tickers);
    topic_count = topic_tickers.size();
  }

  // Reads until the connection ends; the caller decides between stop and retry.
  boost::asio::awaitable<void> read_loop(FyersHsmConnection& connection) {
    // Starting empty means that updates make no ticks until this connection has delivered a
    // snapshot for their topic id.
    HsmTopicStates states;
    std::uint32_t ack_interval = 0;
    std::uint32_t frames_since_ack = 0;
    FeedKeepAlive keep_alive;
    for (;;) {
      if (is_raised(stop)) co_return;
      auto message = co_await connection.read(io.idle_timeout, stop);
      if (!message) {
        log.send(fmt::format("[FYERS] WebSocket error: {}", redact(message.error())));
        co_return;
      }
      switch (message->kind) {
        case WsMessage::Kind::Timeout:
          // With the default timeout, the first quiet 20 seconds lead to the pings below and a
          // second 20 without any answer end the connection.
          if (keep_alive.on_due(connection.pongs_received()) == FeedKeepAlive::Action::Lost) {
            log.send(fmt::format("[FYERS] WebSocket error: {}", kNoAnswerToPing));
            co_return;
          }
          // The server need not answer the text "ping"; a WebSocket ping it
          // must answer, so a quiet feed is not taken for a dead one.
          (void)co_await connection.send_text("ping");
          (void)co_await connection.ping();
          break;
        case WsMessage::Kind::Stopped: co_return;
        case WsMessage::Kind::Closed:
          log.send("[FYERS] HSM WebSocket closed.");
          co_return;
        case WsMessage::Kind::Text:
          keep_alive.on_message();
          break;
        case WsMessage::Kind::Binary: {
          keep_alive.on_message();
          const auto frame = bytes_of(message->data);
          const HsmFrame header = parse_hsm_frame(frame, ack_interval);
          if (const auto* auth = std::get_if<HsmAuthReply>(&header)) {
            // A reply without an interval leaves the current one in place, whereas an explicit 0
            // turns acknowledgements off.
            if (auth->ack_interval) ack_interval = *auth->ack_interval;
          } else if (const auto* data = std::get_if<HsmDataFrame>(&header)) {
            // The counter moves only for frames that carry a message number. With an interval of
            // 3, the third and sixth such frames are acknowledged, each by its own number.
            if (data->message_number && ++frames_since_ack >= ack_interval) {
              (void)co_await connection.send_binary(fyers_ack_request(*data->message_number));
              frames_since_ack = 0;
            }
            // The clock is read once per frame, so its ticks share one receipt time. The frame is
            // a view into message->data, which lives until the next pass of the loop.
            for (auto& tick : decode_hsm_data_items(frame, data->items_at, data->item_count, states,
                                                    topic_tickers, targets.ticker_hosts, io.now())) {
              ticks.send(std::move(tick));
            }
          }
          break;
        }
      }
    }
  }

  boost::asio::awaitable<void> run(std::vector<WatchlistSymbol> watchlist) {
    targets = fyers_stream_targets(watchlist);
    auto key = fyers_hsm_key(credentials.access_token, io.now());
    // No retry follows, because the token stays the same for the whole run.
    if (!key) {
      log.send(fmt::format("[FYERS] Token HSM key error: {}", key.error()));
      statuses.send(StreamStatus::error(key.error()));
      co_return;
    }
    hsm_key = std::move(*key);
    co_await resolve_topics();

    ReconnectSchedule schedule;
    for (;;) {
      if (is_raised(stop)) break;
      statuses.send(StreamStatus::connecting());
      log.send(fmt::format("[FYERS] Connecting to HSM v1.5 WebSocket ({} HSM symbols)...",
                           topic_count));
      auto connection = co_await io.connect(io.hsm_url);
      if (!connection) {
        log.send(fmt::format("[FYERS] HSM WebSocket connect failed: {}", redact(connection.error())));
      } else {
        // Done as soon as the connect succeeds, so a connection that drops later begins the retry
        // sequence anew.
        schedule.reset();
        statuses.send(StreamStatus::connected());
        // A failed send is not fatal: the read that follows sees the broken connection.
        (void)co_await (*connection)->send_binary(fyers_auth_request(hsm_key));
        (void)co_await (*connection)->send_binary(fyers_full_mode_request(kFyersHsmChannel));
        // The subscriptions follow the authentication and mode requests without waiting for a
        // reply; replies are first read in read_loop.
        for (const auto& batch : batches) {
          (void)co_await (*connection)->send_binary(fyers_subscribe_request(batch, kFyersHsmChannel));
        }
        // Returns for a stop as well as for a lost connection; the flag tested below tells them
        // apart.
        co_await read_loop(**connection);
        connection->reset();  // dropped without a close frame
      }
      // Checked before the retry is announced, so a stop during reading goes straight to Offline
      // without a Reconnecting status.
      if (is_raised(stop)) break;
      const auto retry = schedule.next();
      statuses.send(StreamStatus::reconnecting(
          fmt::format("Retry {} in {}s", retry.attempt, retry.delay_secs)));
      // The flag is tested again at the top of the loop, so a stop raised during the delay
      // prevents another connect.
      co_await io.sleep(std::chrono::seconds(retry.delay_secs));
    }
    // Reached only through the stop flag, as the key error returns earlier and exceptions skip it.
    statuses.send(StreamStatus::offline());
  }
};

}  // namespace

boost::asio::awaitable<void> run_fyers_hsm_stream_with(FyersHsmIo io, BrokerCredentials credentials,
                                                       std::vector<WatchlistSymbol> watchlist,
                                                       StopFlag stop, Sender<LiveTick> ticks,
                                                       Sender<StreamStatus> statuses,
                                                       Sender<std::string> log) {
  // Only the clock has a default. The connect, symbol_tokens and sleep functions must be set by
  // the caller; calling an empty one throws, which ends in the handler below.
  if (!io.now) io.now = [] { return ist::now_unix_secs(); };
  // The parameters are taken by value so that they live in this coroutine's frame for as long as
  // the session refers to them.
  Session session{io, credentials, stop, ticks, statuses, log, {}, {}, {}, 0, {}};
  try {
    co_await session.run(std::move(watchlist));
  } catch (const std::exception& e) {
    // Nothing may escape the task; the user sees why the feed ended.
    const std::string reason = session.redact(e.what());
    log.send(fmt::format("[FYERS] {}", reason));
    statuses.send(StreamStatus::error(reason));
  }
}

}  // namespace tarvine
