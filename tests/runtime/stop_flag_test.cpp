/*
 * Checks that a raise through one flag shows in its copies, and that an empty flag takes a raise
 * quietly.
 */
#include "core/runtime/stop_flag.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

TEST(StopFlag, SharedCopiesSeeTheRaise) {
  auto flag = make_stop_flag();
  const StopFlag copy = flag;
  EXPECT_FALSE(is_raised(copy));
  raise(flag);
  EXPECT_TRUE(is_raised(copy));
  EXPECT_FALSE(is_raised(StopFlag{})) << "a missing flag is never raised";
  raise(StopFlag{});
}

}  // namespace
}  // namespace tarvine
