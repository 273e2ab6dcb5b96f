#include "core/net/keep_alive.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

using Action = FeedKeepAlive::Action;

TEST(FeedKeepAlive, ProbesAfterSilenceAndIsLostWhenTheProbeGoesUnanswered) {
  FeedKeepAlive keep;
  EXPECT_EQ(keep.on_due(0), Action::Probe);
  EXPECT_EQ(keep.on_due(1), Action::Probe);  // the pong came: still alive
  keep.on_message();
  EXPECT_EQ(keep.on_due(1), Action::Probe);
  EXPECT_EQ(keep.on_due(1), Action::Lost);
}

TEST(FeedKeepAlive, AMessageOrAPongBetweenTwoDueTimesKeepsItAlive) {
  FeedKeepAlive keep;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(keep.on_due(0), Action::Probe) << i;
    keep.on_message();
  }
  // Pongs alone keep a quiet feed alive, one per probe.
  for (std::uint64_t pongs = 0; pongs < 5; ++pongs) EXPECT_EQ(keep.on_due(pongs), Action::Probe);
  EXPECT_EQ(keep.on_due(4), Action::Lost);
  // The verdict stands until something arrives.
  EXPECT_EQ(keep.on_due(4), Action::Lost);
  keep.on_message();
  EXPECT_EQ(keep.on_due(4), Action::Probe);
}

}  // namespace
}  // namespace tarvine
