/*
 * Tests the key timing log, which gathers each key's stage times into per-key lines and 200-key
 * summaries, and its percentile and fixed-decimal text helpers. The Timing fixture gives the log
 * its clock, queue wait, working set, label, verbose switch and line sink as seams, so a test
 * steers what the log reads next by changing a field. A key opens with queue_wait() and closes
 * with stage(kStageKey) or key_passed(). Per-key, queue-wait and end-edit lines appear only while
 * verbose is set; summaries appear either way.
 */
#include "tip/key_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kovra::tip {
namespace {

struct Timing {
  double now = 5000.0;
  std::uint32_t queue_wait = 0;
  // 12.4 MiB in bytes, which the lines print as "memory 12 MB".
  std::optional<std::uint64_t> working_set = 12.4 * 1048576;
  std::string label = "server";
  bool verbose = false;
  std::vector<std::string> log;
  // Each seam captures this, so a Timing must stay where it was built: a copy's log would still
  // read and write the original's fields.
  KeyTimingLog timing{KeyTimingSeams{[this] { return now; }, [this] { return queue_wait; },
                                     [this] { return working_set; }, [this] { return label; },
                                     [this] { return verbose; }, [this](std::string_view l) { log.emplace_back(l); }}};

  // One eaten key: its test, its processing.
  void eaten_key(double test_ms, double key_ms) {
    // queue_wait() opens the key, and stage(kStageKey) closes it as an eaten key.
    timing.queue_wait();
    timing.stage(kStageTest, test_ms);
    timing.stage(kStageKey, key_ms);
  }
};

TEST(KeyTiming, PercentileTexts) {
  struct Case {
    std::vector<double> values;
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The percentile indices fit round(p·(n−1)) over the sorted values: for ten values, p50 is 0.5·9
  // = 4.5, which rounds to index 5 and gives 6, and p90 is 8.1, which rounds to index 8 and gives
  // 9.
  const Case cases[] = {
      {{}, "-"},
      {{3}, "p50 3.00 p90 3.00 p95 3.00 p99 3.00 max 3.00 ms"},
      // p50 at round(1.5) = 2.
      {{4, 1, 3, 2}, "p50 3.00 p90 4.00 p95 4.00 p99 4.00 max 4.00 ms"},
      {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, "p50 6.00 p90 9.00 p95 10.00 p99 10.00 max 10.00 ms"},
      {{0.004, 0.006, 1.125}, "p50 0.01 p90 1.12 p95 1.12 p99 1.12 max 1.12 ms"},
      {{nan, 1, 2}, "p50 2.00 p90 NaN p95 NaN p99 NaN max NaN ms"},
  };
  for (const Case& c : cases) EXPECT_EQ(perf_percentiles(c.values), c.text);
}

// Ties go to the even last digit, so 0.125 gives 0.12 and 0.375 gives 0.38.
TEST(KeyTiming, FixedDecimalsRoundTiesToEven) {
  EXPECT_EQ(fixed(0.125, 2), "0.12");
  EXPECT_EQ(fixed(0.375, 2), "0.38");
  EXPECT_EQ(fixed(2.5, 0), "2");
  EXPECT_EQ(fixed(3.5, 0), "4");
  EXPECT_EQ(fixed(10.0, 1), "10.0");
  EXPECT_EQ(fixed(9.95, 1), "9.9");  // 9.95 lies below the tie
}

// The 200th kStageKey sample triggers the summary, and a stage with no samples shows "-".
TEST(KeyTiming, SummaryEvery200EatenKeysWithDashesForEmptyStages) {
  Timing t;
  for (int i = 0; i < 199; ++i) t.eaten_key(1.0, 2.0);
  EXPECT_TRUE(t.log.empty());
  t.timing.stage(kStageEndEdit, 0.5);  // outside a key, into the summary
  t.eaten_key(1.5, 4.0);
  ASSERT_EQ(t.log.size(), 1u);
  EXPECT_EQ(t.log[0],
            "perf: 200 keys (server) · test p50 1.00 p90 1.00 p95 1.00 p99 1.00 max 1.50 ms"
            " · key p50 2.00 p90 2.00 p95 2.00 p99 2.00 max 4.00 ms"
            " · backend - · apply - (edit - of which caret - · panel - = layout - + place -)"
            " · endedit p50 0.50 p90 0.50 p95 0.50 p99 0.50 max 0.50 ms");
  // The lists start again empty.
  t.label = "in-process";
  // These keys have no queue_wait(), yet each still counts toward the next summary, and the label
  // is read when the summary is written.
  for (int i = 0; i < 199; ++i) t.timing.stage(kStageKey, 1.0);
  EXPECT_EQ(t.log.size(), 1u);
  t.timing.stage(kStageKey, 1.0);
  ASSERT_EQ(t.log.size(), 2u);
  EXPECT_EQ(t.log[1].rfind("perf: 200 keys (in-process) · test - · key p50 1.00 ", 0), 0u) << t.log[1];
}

TEST(KeyTiming, OutOfRangeStageCountsAsTest) {
  Timing t;
  // Stage 42 is no known stage, and its 7.0 ms lands in the test list.
  t.timing.stage(42, 7.0);
  for (int i = 0; i < 200; ++i) t.timing.stage(kStageKey, 1.0);
  ASSERT_EQ(t.log.size(), 1u);
  EXPECT_NE(t.log[0].find(" · test p50 7.00 "), std::string::npos) << t.log[0];
}

TEST(KeyTiming, QueueWaitThresholdsAndTheLastKey) {
  struct Case {
    std::uint32_t wait;
    bool logged;
  };
  Timing t;
  t.verbose = true;
  // Lines appear only for waits from 100 through 59999 ms; 60000 and the near-wraparound value are
  // dropped.
  for (Case c : {Case{99, false}, Case{100, true}, Case{59999, true}, Case{60000, false}, Case{0xFFFFFFF0u, false}}) {
    t.log.clear();
    t.queue_wait = c.wait;
    t.timing.queue_wait();
    EXPECT_EQ(t.log.size(), c.logged ? 1u : 0u) << c.wait;
    if (c.logged) {
      EXPECT_EQ(t.log[0], "perf: key waited " + std::to_string(c.wait) +
                              " ms in the program's queue · memory 12 MB");  // no key completed yet
    }
  }
  t.queue_wait = 0;
  t.eaten_key(1.0, 1.0);
  t.now += 2345.0;
  t.queue_wait = 150;
  t.working_set.reset();
  t.log.clear();
  t.timing.queue_wait();
  ASSERT_EQ(t.log.size(), 1u);
  // The last key ended 2345 ms before this wait, shown as 2.3 s, and an absent working set prints
  // as 0 MB.
  EXPECT_EQ(t.log[0], "perf: key waited 150 ms in the program's queue · last: key #1 2.3 s before · memory 0 MB");
}

TEST(KeyTiming, EndEditLineFromTenMilliseconds) {
  Timing t;
  t.verbose = true;
  // End-edit lines start at 10 ms, and only while verbose is set.
  t.timing.stage(kStageEndEdit, 9.9);
  EXPECT_TRUE(t.log.empty());
  t.timing.stage(kStageEndEdit, 10.0);
  EXPECT_EQ(t.log, (std::vector<std::string>{"perf: endedit took 10.0 ms (outside a key)"}));
  t.verbose = false;
  t.timing.stage(kStageEndEdit, 50.0);
  EXPECT_EQ(t.log.size(), 1u);
}

TEST(KeyTiming, KeyLinesCarryTheirStagesInOrder) {
  Timing t;
  t.verbose = true;
  t.timing.queue_wait();
  t.timing.stage(kStageTest, 1.25);
  t.timing.stage(kStageBackend, 0.5);
  t.timing.stage(kStageEdit, 0.125);
  t.timing.stage(kStageCaret, 0.0625);
  // The taken time is test plus key, 1.25 + 2.0 = 3.25; backend, edit and caret are listed in the
  // order they came, not added.
  t.timing.stage(kStageKey, 2.0);
  t.label = "in-process";
  t.timing.queue_wait();
  t.timing.stage(kStageTest, 0.7);
  t.timing.key_passed(0.75);
  // A stage with no key open, and a key end with none open, write nothing.
  t.timing.stage(kStagePanel, 3.0);
  t.timing.key_passed(1.0);
  t.timing.stage(kStageKey, 1.0);
  EXPECT_EQ(t.log, (std::vector<std::string>{
                       "perf: key #1 taken 3.25 ms (server) · test 1.25 · backend 0.50 · edit 0.12 · caret 0.06",
                       "perf: key #2 passed 0.75 ms (in-process) · test 0.70"}));
}

TEST(KeyTiming, EveryHundredthKeyLineEndsWithTheMemory) {
  Timing t;
  t.verbose = true;
  for (int i = 0; i < 200; ++i) t.eaten_key(1.0, 1.0);
  // 200 key lines and one summary.
  ASSERT_EQ(t.log.size(), 201u);
  EXPECT_EQ(t.log[98], "perf: key #99 taken 2.00 ms (server) · test 1.00");
  // Every hundredth key line ends with the memory.
  EXPECT_EQ(t.log[99], "perf: key #100 taken 2.00 ms (server) · test 1.00 · memory 12 MB");
  EXPECT_EQ(t.log[199], "perf: key #200 taken 2.00 ms (server) · test 1.00 · memory 12 MB");
  EXPECT_EQ(t.log[200].rfind("perf: 200 keys (server)", 0), 0u);
}

TEST(KeyTiming, WithoutVerboseOnlySummaries) {
  Timing t;
  t.queue_wait = 500;
  // Each queue wait of 500 ms and each 20 ms end edit would write a line if verbose were set.
  for (int i = 0; i < 200; ++i) {
    t.eaten_key(1.0, 1.0);
    t.timing.stage(kStageEndEdit, 20.0);
    t.timing.key_passed(1.0);
  }
  ASSERT_EQ(t.log.size(), 1u);
  EXPECT_EQ(t.log[0].rfind("perf: 200 keys (server)", 0), 0u);
}

}  // namespace
}  // namespace kovra::tip
