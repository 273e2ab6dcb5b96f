// The SFeed stream's pure parts: feed address, subscription targets, the
// frames it sends, the session reply and the ticks.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/brokers/kotak/sfeed_messages.h"

namespace tarvine {
namespace {

// Calls the message helpers directly with literal inputs and compares their results, down to the
// exact text of the frames. The tests follow the order of a session: choose the URL, turn
// watchlist rows into keys, build the frames to send, read the reply, then turn a decoded quote
// into a tick. The key lists from kotak_stream_targets go straight into kotak_subscription_frames,
// so the limit in one decides the number of frames from the other. This helper sets three fields
// of a row, which is enabled unless the caller says otherwise.
WatchlistSymbol row(std::string token, std::string symbol, bool enabled = true) {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(symbol);
  r.enabled = enabled;
  return r;
}

TEST(SFeedMessages, FeedUrlChoice) {
  const std::string fallback = "wss://default.example/apifeed";
  EXPECT_EQ(kotak_feed_url("  wss://feed.example/x  ", fallback), "wss://feed.example/x");
  EXPECT_EQ(kotak_feed_url("ws://127.0.0.1:1/", fallback), "ws://127.0.0.1:1/");
  EXPECT_EQ(kotak_feed_url("https://feed.example", fallback), fallback);
  EXPECT_EQ(kotak_feed_url("w", fallback), fallback);
  EXPECT_EQ(kotak_feed_url("", fallback), fallback);
}

// Both spellings of 11536 resolve to one key. The disabled row and the unknown segment XYZ are
// dropped, and the row without a token is found by its symbol and becomes an index key.
TEST(SFeedMessages, TargetsDeduplicateAndSkip) {
  const auto t = kotak_stream_targets({
      row("nse_cm:11536", "TCS"),
      row("nse_cm:2885", "RELIANCE", false),
      row("XYZ:1", "NOPE"),
      row("NSE|11536", "TCS2"),
      row("", "NIFTY"),
  });
  EXPECT_EQ(t.scrip_keys, (std::vector<std::string>{"nse_cm|11536"}));
  EXPECT_EQ(t.index_keys, (std::vector<std::string>{"nse_cm|26000"}));
  // Rows are looked up with a colon between segment and token, while the keys sent to the feed use
  // a bar. The map holds two rows although there is only one scrip key.
  ASSERT_EQ(t.scrip_rows.size(), 2u);
  EXPECT_EQ(t.scrip_rows.at("nse_cm:11536").amibroker_symbol, "TCS2");  // the later row wins
  EXPECT_EQ(t.scrip_rows.count("nse_cm:2885"), 0u);
}

// The limit is 3000 keys, and row order matters. Indices that come first use up places, leaving
// 3000 - 5 = 2995 for scrips; indices that come last are still added after 3000 scrips, 3005 keys
// in all.
TEST(SFeedMessages, KeyLimitDropsOnlyScripKeys) {
  const std::vector<WatchlistSymbol> indices = {row("", "NIFTY"), row("", "BANKNIFTY"), row("", "FINNIFTY"),
                                                row("", "SENSEX"), row("", "BANKEX")};
  std::vector<WatchlistSymbol> equities;
  // Each token differs, so it is the limit and not the removal of duplicates that cuts the 3100
  // rows down.
  for (int i = 0; i < 3100; ++i) equities.push_back(row(fmt::format("nse_cm:{}", 100000 + i), "S"));

  std::vector<WatchlistSymbol> first = indices;
  first.insert(first.end(), equities.begin(), equities.end());
  const auto a = kotak_stream_targets(first);
  EXPECT_EQ(a.scrip_keys.size(), 2995u);
  EXPECT_EQ(a.index_keys.size(), 5u);
  const auto frames_a = kotak_subscription_frames(a.scrip_keys, a.index_keys);
  EXPECT_EQ(frames_a.size(), 31u);  // 29 of 100, one of 95, the indices

  std::vector<WatchlistSymbol> last = equities;
  last.insert(last.end(), indices.begin(), indices.end());
  const auto b = kotak_stream_targets(last);
  EXPECT_EQ(b.scrip_keys.size(), 3000u);
  EXPECT_EQ(b.index_keys.size(), 5u);
  EXPECT_EQ(kotak_subscription_frames(b.scrip_keys, {}).size(), 30u);
}

TEST(SFeedMessages, FramesAreCompactWithKeysInByteOrder) {
  EXPECT_EQ(kotak_auth_frame("SID-1", "AB123", 1'700'000'000'123),
            R"({"auth":"SID-1","conn_req_time":1700000000123,"format":"native_batch","platform":"Web",)"
            R"("sdk_date":"2026-01-01","sdk_version":2,"sessionValidation":false,"source":"NEOTRADEAPI",)"
            R"("user":"AB123","version":"1.2.3"})");
  const auto frames = kotak_subscription_frames({"nse_cm|11536", "nse_fo|35001"}, {"nse_cm|26000"});
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0],
            R"({"ack_symbol":true,"channelnum":1,"scrips":"nse_cm|11536&nse_fo|35001&","type":"subscribeScrips"})");
  EXPECT_EQ(frames[1],
            R"({"ack_symbol":true,"channelnum":1,"scrips":"nse_cm|26000&","type":"subscribeIndices"})");
  // Empty lists give no frame at all, not a frame with an empty scrips field.
  EXPECT_TRUE(kotak_subscription_frames({}, {}).empty());

  std::vector<std::string> keys;
  // One key more than a frame holds: the first frame takes keys 0 to 99, the second only key 100,
  // still with its trailing &.
  for (int i = 0; i < 101; ++i) keys.push_back(fmt::format("nse_cm|{}", i));
  const auto split = kotak_subscription_frames(keys, {});
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[1], R"({"ack_symbol":true,"channelnum":1,"scrips":"nse_cm|100&","type":"subscribeScrips"})");
}

// Codes 1117 and 1119 accept and 1120 rejects, each as a string or an integer, but the fraction
// 1117.0 is ignored. Segment names are lowercased and the later one wins, so "a" at 2.5 and then
// "A" at 4 leave 4. Entries with a non-text name, a text divider or a divider not above 0 are left
// out without spoiling the acceptance.
TEST(SFeedMessages, SessionReplies) {
  using Kind = KotakSessionReply::Kind;
  const struct {
    const char* text;
    Kind kind;
    SFeedDividerMap dividers;
  } cases[] = {
      {R"({"code":1117,"exchanges":[{"name":"NSE_CM","divider":100},{"name":"cde_fo","divider":0}]})",
       Kind::Accepted, {{"nse_cm", 100.0}}},
      {R"({"code":"1119","exchanges":[{"name":"a","divider":2.5},{"name":"A","divider":4},{"name":5,"divider":1},{"name":"b","divider":"9"},{"name":"c","divider":-1}]})",
       Kind::Accepted, {{"a", 4.0}}},
      {R"({"code":"1117","exchanges":"none"})", Kind::Accepted, {}},
      {R"({"code":"1117"})", Kind::Accepted, {}},
      {R"({"code":"1120","msg":"bad session"})", Kind::Rejected, {}},
      {R"({"code":1120})", Kind::Rejected, {}},
      {R"({"code":1117.0})", Kind::Ignored, {}},
      {R"({"code":"1118"})", Kind::Ignored, {}},
      {R"({"code":null})", Kind::Ignored, {}},
      {R"({"type":"ack"})", Kind::Ignored, {}},
      {R"([1117])", Kind::Ignored, {}},
      {"not json", Kind::Ignored, {}},
  };
  for (const auto& c : cases) {
    const auto reply = read_kotak_session_reply(c.text);
    EXPECT_EQ(reply.kind, c.kind) << c.text;
    EXPECT_EQ(reply.dividers, c.dividers) << c.text;
  }
}

TEST(SFeedMessages, TicksUseTheRecordTimeWhenGiven) {
  // Filled by position: segment, token, last price, last quantity, open, high, low, close, volume,
  // open interest, time. Reordering the struct's fields would shift these values.
  SFeedQuote q{"nse_cm", "11536", 3500.25, 7, 3400, 3550, 3390, 3450, 1000, 5, 1'700'000'000};
  const WatchlistSymbol r = row("nse_cm:11536", "TCS");
  // The receipt time differs from the record's time, so the checks below show which of the two was
  // used.
  const LiveTick t = kotak_tick(q, r, 1'800'000'000);
  EXPECT_EQ(t.broker_key, "nse_cm:11536");
  EXPECT_EQ(t.symbol, "TCS");
  EXPECT_EQ(t.source, "KotakSFeed");
  EXPECT_EQ(t.time_secs, 1'700'000'000);
  // Shown in Indian time: 1700000000 is 22:13:20 UTC on 14 November, and 5:30 more gives 03:43:20
  // on the 15th.
  EXPECT_EQ(t.time, "03:43:20");
  EXPECT_EQ(t.date, "2023-11-15");
  EXPECT_EQ(t.last_price, 3500.25);
  EXPECT_EQ(t.last_qty, 7u);
  EXPECT_EQ(t.open, 3400);
  EXPECT_EQ(t.high, 3550);
  EXPECT_EQ(t.low, 3390);
  EXPECT_EQ(t.close, 3450);
  EXPECT_EQ(t.volume, 1000u);
  EXPECT_EQ(t.open_interest, 5u);
  EXPECT_EQ(t.bid, 0);
  EXPECT_EQ(t.ask, 0);

  // A record time of 0 counts as not given, so the receipt time takes its place.
  q.exchange_time = 0;
  const LiveTick now = kotak_tick(q, r, 1'700'000'000);
  EXPECT_EQ(now.time_secs, 1'700'000'000);
  EXPECT_EQ(now.time, "03:43:20");

  // Beyond the calendar: the receipt time is shown, the record's value kept.
  q.exchange_time = std::numeric_limits<std::int64_t>::max();
  const LiveTick far = kotak_tick(q, r, 1'700'000'000);
  EXPECT_EQ(far.time_secs, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(far.date, "2023-11-15");
}

}  // namespace
}  // namespace tarvine
