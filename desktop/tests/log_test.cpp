/*
 * Tests the log writer using a fake clock. The tests cover line layout, rotation of stale logs
 * into dated names with counters, size rotation, retention of dated logs, the LOCALAPPDATA lookup,
 * and two processes appending to one file at once. Each test works in its own scratch folder and
 * sets file times directly to stage old logs.
 */
#include "desktop/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "desktop/crash.h"
#include "kovra/base/dates.h"
#include "testing/child.h"
#include "testing/scratch.h"

namespace kovra::desktop {
namespace {

namespace fs = std::filesystem;

// A fake clock whose local calendar is UTC, so dates are predictable.
struct FakeClock {
  double now = 1733000000.1234;  // 2024-11-30 20:53:20 UTC
  // The time of day comes from seconds modulo one day. For example, 74000 gives 20:33:20, written
  // as 203320. Negative times clamp to zero, as the real clock does.
  LogClock clock() {
    return LogClock{[this] { return now; },
                    [](double t) {
                      std::int64_t s = t > 0 ? static_cast<std::int64_t>(t) : 0;
                      std::int64_t tod = s % 86400;
                      char h[16];
                      std::snprintf(h, sizeof h, "%02d%02d%02d", int(tod / 3600), int(tod / 60 % 60), int(tod % 60));
                      return LocalDateTime{utc_date_text(s), h};
                    }};
  }
};

class LogTest : public ::testing::Test {
 protected:
  void touch(const std::string& name, double unix_time, std::size_t size = 1) {
    fs::path p = dir / platform::path_from_utf8(name);
    std::ofstream(p, std::ios::binary) << std::string(size, 'o');
    // Times are given in nanoseconds, and the test fails if they cannot be set.
    ASSERT_FALSE(platform::set_file_mtime(p, static_cast<std::int64_t>(unix_time * 1e9)));
  }
  std::set<std::string> names() {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.insert(platform::path_to_utf8(e.path().filename()));
    return out;
  }
  std::string read(const std::string& name) { return testing::read_or_missing(dir / name); }
  testing::ScratchFolder scratch_{"log"};
  fs::path dir = scratch_.path();
};

TEST_F(LogTest, LineLayout) {
  // The time has three decimals. A negative time prints as 0.000, and an empty program name leaves
  // a space before the closing bracket.
  EXPECT_EQ(log_line(1733000000.1234, 4242, "notepad.exe", "hello"), "1733000000.123 [4242 notepad.exe] hello\n");
  EXPECT_EQ(log_line(-5, 1, "", "x"), "0.000 [1 ] x\n");
  FakeClock fc;
  LogWriter w(fc.clock());
  w.write(dir, "tip.log", "first");
  std::string line = read("tip.log");
  EXPECT_TRUE(line.starts_with("1733000000.123 [" + std::to_string(platform::process_id()) + " ")) << line;
  EXPECT_TRUE(line.ends_with("] first\n"));
  // The name starts at the first space plus three plus the pid's length, skipping the space, the
  // bracket, the pid and one more space.
  EXPECT_EQ(line.find(current_exe_name()), line.find(' ') + 3 + std::to_string(platform::process_id()).size());
}

TEST_F(LogTest, StaleLogRotatesToItsDayWithCounter) {
  FakeClock fc;
  double yesterday = fc.now - 86400;
  // The day before already has dated logs numbered one and two, so the stale tip.log rotates to
  // counter 3.
  touch("tip-2024-11-29.log", yesterday);
  touch("tip-2024-11-29-2.log", yesterday);
  touch("tip.log", yesterday);
  touch("shot.log", yesterday);
  LogWriter w(fc.clock());
  w.write(dir, "tip.log", "today");
  auto n = names();
  EXPECT_TRUE(n.count("tip-2024-11-29-3.log"));
  EXPECT_TRUE(n.count("shot-2024-11-29.log")) << "the first write of the day also rotates shot.log";
  EXPECT_FALSE(n.count("shot.log"));
  EXPECT_TRUE(read("tip.log").ends_with("] today\n"));
}

TEST_F(LogTest, SizeRotationOnlyAfterTheFirstWriteAndAboveTheLimit) {
  FakeClock fc;
  LogWriter w(fc.clock());
  w.write(dir, "server.log", "a");
  // A log of exactly the limit is kept. Only a size above it rotates, into a name carrying the
  // date and the six-digit time of the write.
  fs::resize_file(dir / "server.log", kLogSizeLimit);
  w.write(dir, "server.log", "b");
  EXPECT_EQ(names(), std::set<std::string>{"server.log"}) << "exactly 64 MiB is kept";
  fs::resize_file(dir / "server.log", kLogSizeLimit + 1);
  fc.now += 1;
  w.write(dir, "server.log", "c");
  EXPECT_EQ(names(), (std::set<std::string>{"server.log", "server-2024-11-30-205321.log"}));
  EXPECT_TRUE(read("server.log").ends_with("] c\n"));
  EXPECT_EQ(fs::file_size(dir / "server-2024-11-30-205321.log"), std::uintmax_t(kLogSizeLimit + 1));

  // An oversized log met at the first write of a process is not cut.
  LogWriter fresh(fc.clock());
  // The fresh writer's first write meets an oversized log with a current time and leaves it whole,
  // so two files remain.
  fs::resize_file(dir / "server.log", kLogSizeLimit + 1);
  ASSERT_FALSE(platform::set_file_mtime(dir / "server.log", static_cast<std::int64_t>(fc.now * 1e9)));
  fresh.write(dir, "server.log", "d");
  EXPECT_EQ(names().size(), 2u);
}

TEST_F(LogTest, RetentionDeletesOnlyDatedLogsPastSixDays) {
  FakeClock fc;
  double now = fc.now;
  // All files carry the current time, so deletion goes by the date in the name: dated logs seven
  // or more days back go, and six days back stays. Names outside the dated .log pattern survive,
  // such as a one-digit month, another extension or a non-digit day.
  for (auto [name, when] : std::initializer_list<std::pair<const char*, double>>{{"tip-2024-11-23.log", now},
                                                                                 {"tip-2024-11-24.log", now},
                                                                                 {"server-2024-11-01-101010.log", now},
                                                                                 {"tip-2024-11-30-120000.log", now},
                                                                                 {"crash-1700000000000-1.json", now},
                                                                                 {"notes-old.log", now},
                                                                                 {"tip-2024-1-1.log", now},
                                                                                 {"x-2024-11-01.txt", now},
                                                                                 {"tip-2020-01-0\xC3\xA9.log", now}}) {
    touch(name, when);
  }
  LogWriter w(fc.clock());
  w.write(dir, "tip.log", "x");
  EXPECT_EQ(names(), (std::set<std::string>{"tip.log", "tip-2024-11-24.log", "tip-2024-11-30-120000.log",
                                            "crash-1700000000000-1.json", "notes-old.log", "tip-2024-1-1.log",
                                            "x-2024-11-01.txt", "tip-2020-01-0\xC3\xA9.log"}));
}

TEST_F(LogTest, NoLocalAppDataWritesNothing) {
  {
    // With LOCALAPPDATA unset, log_dir gives nothing and the write goes nowhere.
    testing::ScopedEnv none("LOCALAPPDATA", std::nullopt);
    EXPECT_FALSE(log_dir());
    log_write("tip.log", "lost");
  }
  testing::ScopedEnv here("LOCALAPPDATA", platform::path_to_utf8(dir));
  log_write("tip.log", "kept");
  EXPECT_TRUE(read("Tarnix/tip.log").ends_with("] kept\n"));
}

TEST_F(LogTest, TwoProcessesAppendWithoutTornLines) {
  const int n = 1000;
  // Both children append 1000 lines of over 300 bytes each to the same file at once. Every line
  // must arrive whole with its own tag.
  auto a = testing::start_child("desktop_test_child", {"log", platform::path_to_utf8(dir), "AAA", std::to_string(n)});
  auto b = testing::start_child("desktop_test_child", {"log", platform::path_to_utf8(dir), "BBB", std::to_string(n)});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->wait(), 0);
  EXPECT_EQ(b->wait(), 0);
  std::string all = read("tip.log");
  int lines = 0, as = 0, bs = 0;
  std::size_t pos = 0;
  std::string pad(300, 'x');
  while (pos < all.size()) {
    auto end = all.find('\n', pos);
    // Every line must end with a newline, so a missing final newline fails the test here.
    ASSERT_NE(end, std::string::npos);
    std::string line = all.substr(pos, end - pos);
    ++lines;
    if (line.ends_with("] AAA " + pad))
      ++as;
    else if (line.ends_with("] BBB " + pad))
      ++bs;
    else
      ADD_FAILURE() << "torn line: " << line.substr(0, 80);
    pos = end + 1;
  }
  EXPECT_EQ(as, n);
  EXPECT_EQ(bs, n);
  EXPECT_EQ(lines, 2 * n);
}

}  // namespace
}  // namespace kovra::desktop
