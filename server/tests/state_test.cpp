/*
 * Tests three pieces of server state: ProcessTimings keeps only its newest kMax samples,
 * idle_exit_due fires only in the test profile with no live clients and more than thirty idle
 * seconds, and ServerState counts idle time from its last touch.
 */
#include "server/state.h"

#include <gtest/gtest.h>

namespace kovra::server {
namespace {

TEST(ProcessTimings, DropsTheOldestPastTheCap) {
  ProcessTimings t;
  for (std::size_t i = 0; i < ProcessTimings::kMax + 2; ++i) t.push(static_cast<double>(i));
  auto v = t.snapshot();
  ASSERT_EQ(v.size(), ProcessTimings::kMax);
  // Pushing 0 through kMax + 1 evicts the two oldest values, 0 and 1, so the front is 2 and the
  // back is kMax + 1.
  EXPECT_EQ(v.front(), 2.0);
  EXPECT_EQ(v.back(), static_cast<double>(ProcessTimings::kMax + 1));
  t.clear();
  EXPECT_EQ(t.size(), 0u);
}

TEST(IdleExit, OnlyInTheTestProfileWithoutClientsPastThirtySeconds) {
  struct Case {
    bool test;
    std::int64_t live;
    double idle;
    bool due;
  };
  const Case cases[] = {
      {true, 0, 30.0, false},  {true, 0, 30.001, true},  {true, 0, 31.0, true},
      {true, 1, 100.0, false}, {false, 0, 100.0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(idle_exit_due(c.test, c.live, c.idle), c.due) << c.idle << " " << c.live;
}

TEST(ServerState, IdleTimeAndBackwardsClock) {
  ServerState s(Processor::create(Engine(), Settings{}), 10.0);
  EXPECT_DOUBLE_EQ(s.idle_seconds(12.5), 2.5);
  // Time 5.0 is before the start at 10.0, so the idle time is clamped to zero rather than going
  // negative.
  EXPECT_DOUBLE_EQ(s.idle_seconds(5.0), 0.0);
  s.touch(20.0);
  EXPECT_DOUBLE_EQ(s.idle_seconds(21.0), 1.0);
}

}  // namespace
}  // namespace kovra::server
