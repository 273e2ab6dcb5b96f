// The production starter on a real runtime, with every broker address in
// endpoints.json pointed at a closed port on 127.0.0.1.
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/net/endpoints.h"
#include "feeder/runtime_tasks.h"
#include "tests/feeder/harness.h"

namespace tarvine::test {
namespace {

// Polls a channel until a value comes (a stuck task fails the test instead of hanging it).
template <class T>
std::optional<T> wait_for(Receiver<T>& rx) {
  // 2000 tries with 10 ms between them give about 20 seconds before the wait ends with nullopt.
  for (int i = 0; i < 2000; ++i) {
    // Takes the value out of the channel, so a second call waits for the next one.
    if (auto value = rx.try_recv()) return value;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// Builds endpoints.json before the starter, because the starter is given the folder that holds it.
// Each test gets its own folder, runtime and starter.
class RuntimeStarter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream file(temp.path() / "endpoints.json");
    file << "{";
    bool first = true;
    // Goes through the program's own field list, so an endpoint added there is redirected here
    // without a change to this loop.
    for (const EndpointField& field : endpoint_fields()) {
      const bool ws = field.key.find("ws") != std::string_view::npos ||
                      field.key.find("feed") != std::string_view::npos;
      file << (first ? "" : ",") << '"' << field.key << "\":\""
           << (ws ? "ws" : "http") << "://127.0.0.1:1\"";
      first = false;
    }
    file << "}";
    // Flushes the text to disk before the starter is made from this folder.
    file.close();
    auto created = Runtime::create(2, 2);
    ASSERT_TRUE(created.ok());
    runtime = std::move(*created);
    starter = make_runtime_task_starter(*runtime, temp.path());
  }

  // Destroyed in reverse order: the starter goes before the runtime it was built on, and the
  // folder goes last.
  TempFolder temp;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<TaskStarter> starter;
};

// Uses its own empty folder instead of the fixture, whose SetUp would write the file.
TEST(RuntimeStarterHosts, NoNoticeWithoutEndpointsFile) {
  TempFolder temp;
  auto runtime = Runtime::create(1, 1);
  ASSERT_TRUE(runtime.ok());
  EXPECT_EQ(make_runtime_task_starter(**runtime, temp.path())->endpoints_notice(), std::nullopt);
}

// A status names its feed through the stop flag, so a receiver can match it to the feed that sent
// it. The log and tick receivers stay in scope although nothing reads them here.
TEST_F(RuntimeStarter, FeedStatusesCarryTheirFeedsStopFlag) {
  auto [log_tx, log_rx] = make_channel<std::string>();
  auto [tick_tx, tick_rx] = make_channel<LiveTick>();
  auto [status_tx, status_rx] = make_channel<FeedStatus>();
  BrokerCredentials credentials = default_broker_credentials(BrokerType::fyers);
  credentials.access_token = "tok";
  const StopFlag flag = make_stop_flag();
  starter->live_feed(LiveFeedStart{credentials, {}, log_tx, flag, tick_tx, status_tx,
                                   BrokerType::fyers});
  const std::optional<FeedStatus> status = wait_for(status_rx);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->feed, flag);
  // Nothing listens on the port, so the first status to arrive is already the connection error.
  EXPECT_EQ(status->status.kind, StreamStatus::Kind::Error);
}

// The window sleeps until input: each report of a task wakes it once it is
// in the window's channel.
TEST_F(RuntimeStarter, EveryReportWakesTheWindow) {
  auto wakes = std::make_shared<std::atomic<int>>(0);
  // Takes the place of the fixture's starter, adding a wake callback. The callback owns a share of
  // the counter because it may run on a runtime thread.
  starter = make_runtime_task_starter(*runtime, temp.path(), [wakes] { ++*wakes; });
  auto [log_tx, log_rx] = make_channel<std::string>();
  auto [tick_tx, tick_rx] = make_channel<LiveTick>();
  auto [status_tx, status_rx] = make_channel<FeedStatus>();
  BrokerCredentials credentials = default_broker_credentials(BrokerType::fyers);
  credentials.access_token = "tok";
  starter->live_feed(LiveFeedStart{credentials, {}, log_tx, make_stop_flag(), tick_tx, status_tx,
                                   BrokerType::fyers});
  ASSERT_TRUE(wait_for(status_rx));
  ASSERT_TRUE(wait_for(log_rx));  // the stream logs its attempt as well
  // Starts at 2 for the status and the log line already taken from their channels; the loop adds
  // the log lines still waiting.
  int reports = 2;
  while (log_rx.try_recv()) ++reports;
  // A wake comes after its report is in the channel, so the count can trail for a moment. The wait
  // is limited to about 20 seconds.
  for (int i = 0; i < 2000 && wakes->load() < reports; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // At least, not exactly: further statuses are not counted, and reports may arrive after the
  // counting.
  EXPECT_GE(wakes->load(), reports);
}

TEST_F(RuntimeStarter, ConnectionTestReportsThroughTheChannels) {
  auto [log_tx, log_rx] = make_channel<std::string>();
  auto [session_tx, session_rx] = make_channel<SessionUpdate>();
  auto [result_tx, result_rx] = make_channel<BrokerActionResult>();
  auto repaints = std::make_shared<std::atomic<int>>(0);
  BrokerCredentials credentials = default_broker_credentials(BrokerType::dhan);
  credentials.api_key = "1100001234";
  credentials.access_token = "tok";
  starter->broker_action(BrokerActionStart{BrokerAction::ConnectionTest, credentials, log_tx,
                                           session_tx, result_tx, [repaints] { ++*repaints; }});
  const std::optional<BrokerActionResult> result = wait_for(result_rx);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind, BrokerAction::ConnectionTest);
  EXPECT_FALSE(result->ok);
  // rfind with position 0 tests only the start of the text, which leaves the system's own error
  // wording open.
  EXPECT_EQ(result->message.rfind("Connection test failed: ", 0), 0u) << result->message;
  // The test went to the hosts of endpoints.json, and its result says so.
  const std::optional<std::string> notice = starter->endpoints_notice();
  ASSERT_TRUE(notice);
  // The closing ", " in the expected prefix shows that more changed hosts follow the first one.
  EXPECT_EQ(notice->rfind("Broker hosts changed by " + (temp.path() / "endpoints.json").string() +
                              ": https://api.dhan.co -> http://127.0.0.1:1, ",
                          0),
            0u)
      << *notice;
  // The message has two parts split at the first line break: the failure, then the hosts notice.
  // The log line checked below carries only the first part.
  const auto cut = result->message.find('\n');
  ASSERT_NE(cut, std::string::npos) << result->message;
  EXPECT_EQ(result->message.substr(cut + 1), *notice);
  EXPECT_EQ(log_rx.try_recv(), "Testing connection to DhanHQ...");
  EXPECT_EQ(log_rx.try_recv(), "[ERROR] " + result->message.substr(0, cut));
  // The repaint follows the result; give the task the moment it needs.
  for (int i = 0; i < 500 && repaints->load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Exactly one repaint is expected. The loop above stops at the first, or after about 5 seconds.
  EXPECT_EQ(repaints->load(), 1);
}

}  // namespace
}  // namespace tarvine::test
