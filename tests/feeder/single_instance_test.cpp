// One feeder per user: a second claim finds the first and asks it to come
// forward; the lock goes with the first.
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "feeder/single_instance.h"
#include "tests/feeder/harness.h"

namespace tarvine::test {
namespace {

TEST(SingleInstance, SecondClaimAsksTheFirstToComeForward) {
  TempFolder temp;
  std::mutex mutex;
  std::condition_variable raised_cv;
  int raised = 0;
  InstanceClaim first = claim_single_instance(temp.path(), [&] {
    std::lock_guard lock(mutex);
    ++raised;
    raised_cv.notify_all();
  });
  ASSERT_TRUE(first.guard);
  EXPECT_FALSE(first.another_running);

  InstanceClaim second = claim_single_instance(temp.path(), [] {});
  EXPECT_TRUE(second.another_running);
  EXPECT_FALSE(second.guard);
  {
    std::unique_lock lock(mutex);
    raised_cv.wait_for(lock, std::chrono::seconds(10), [&] { return raised > 0; });
    EXPECT_EQ(raised, 1);
  }
  // The first keeps listening: every later feeder raises it once.
  EXPECT_TRUE(claim_single_instance(temp.path(), [] {}).another_running);
  {
    std::unique_lock lock(mutex);
    raised_cv.wait_for(lock, std::chrono::seconds(10), [&] { return raised > 1; });
    EXPECT_EQ(raised, 2);
  }

  first.guard.reset();  // the first feeder ends
  InstanceClaim third = claim_single_instance(temp.path(), [] {});
  EXPECT_TRUE(third.guard);
  EXPECT_FALSE(third.another_running);
}

TEST(SingleInstance, NoDataFolder) {
  InstanceClaim claim = claim_single_instance(std::nullopt, [] {});
#ifdef _WIN32
  // The session's lock needs no folder.
  EXPECT_TRUE(claim.guard);
#else
  // The lock lives in the folder: without one the feeder runs unguarded.
  EXPECT_FALSE(claim.guard);
#endif
  EXPECT_FALSE(claim.another_running);
}

}  // namespace
}  // namespace tarvine::test
