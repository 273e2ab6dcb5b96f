/*
 * Steps a reconnect schedule through eight failures and a reset, checking both the delays and the
 * status text shown for them.
 */
#include "core/brokers/mod/reconnect_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvine {
namespace {

TEST(ReconnectSchedule, DelaysGrowToSixtySecondsAndStartOverAfterAConnection) {
  ReconnectSchedule schedule;
  std::vector<std::string> texts;
  // Eight steps go two past the first 60-second delay, which shows that it stays there.
  for (int i = 0; i < 8; ++i) texts.push_back(reconnect_status_text(schedule.next()));
  EXPECT_EQ(texts, (std::vector<std::string>{"Retry 1 in 2s", "Retry 2 in 5s", "Retry 3 in 10s",
                                             "Retry 4 in 20s", "Retry 5 in 30s", "Retry 6 in 60s",
                                             "Retry 7 in 60s", "Retry 8 in 60s"}));
  schedule.reset();
  // After a reset the retry number starts over along with the delay.
  EXPECT_EQ(schedule.next(), (ReconnectSchedule::Retry{1, 2}));
}

}  // namespace
}  // namespace tarvine
