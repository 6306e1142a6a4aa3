/*
 * Tests the daily update check: when a check is due given the last checkedAt, how
 * daily_update_check fetches and writes update.json, how failures are logged once per streak, and
 * how update_check_pass follows the auto-check setting. Each test builds an UpdateFixture, whose
 * hooks stand in for the network, the clock and the log. The fetch hook shares the fixture's
 * counter, clock and answer, so a test changes `answer` or `now` between calls to steer the next
 * pass.
 */
#include "server/update_check.h"

#include <gtest/gtest.h>

#include "testing/scratch.h"

namespace kovra::server {
namespace {

using desktop::Release;
using testing::ScratchFolder;

// The fixed clock of every test; checkedAt values are given as offsets from it.
constexpr double kNow = 1.8e9;

struct UpdateFixture {
  ScratchFolder dir{"server-update"};
  ServerState state{Processor::create(Engine(), Settings{}), 0.0};
  std::vector<std::string> log;
  int fetches = 0;
  double now = kNow;
  // A Release is a successful fetch; a string is a failed one, carrying its error text.
  std::variant<Release, std::string> answer =
      Release{"0.4.0", 12, "https://up.example.net/a.exe", std::string(64, 'a'), 99, "- new"};
  UpdateCheckHooks hooks{[this] {
                           ++fetches;
                           // Because the clock moves during the fetch, the written checkedAt is
                           // the post-fetch time: 1.8e9 + 0.5 = 1800000000.5.
                           now += 0.5;  // the fetch takes time
                           return answer;
                         },
                         [this] { return now; }, [this](const std::string& s) { log.push_back(s); }};
  // Shared by every call on one fixture, so repeated failures count as a single streak.
  FailureStreak streak;

  // Writes an update.json with no release and the given checkedAt, as an earlier check would.
  void checked(double at) {
    ASSERT_TRUE(desktop::update_state_save(desktop::UpdateState{std::nullopt, at}, dir.path()));
  }
  std::string file() { return testing::read_or_missing(dir / "update.json"); }
};

TEST(UpdateCheck, DueAfterADayOrWithACheckFromTheFuture) {
  EXPECT_TRUE(update_check_due(0, kNow));
  EXPECT_FALSE(update_check_due(kNow - 10 * 3600, kNow));
  EXPECT_FALSE(update_check_due(kNow - 86399, kNow));
  EXPECT_TRUE(update_check_due(kNow - 86400, kNow));
  // A clock a little behind the one that wrote the file waits as usual...
  EXPECT_FALSE(update_check_due(kNow + 60, kNow));
  // ...but a checkedAt far ahead does not stop the checks for years.
  EXPECT_TRUE(update_check_due(kNow + 3600, kNow));
  EXPECT_TRUE(update_check_due(kNow + 10 * 365 * 86400.0, kNow));
  // A NaN checkedAt compares false against everything, yet still counts as due.
  EXPECT_TRUE(update_check_due(std::numeric_limits<double>::quiet_NaN(), kNow));
}

TEST(UpdateCheck, NoFileFetchesAndWritesThePrettyFile) {
  UpdateFixture f;
  auto got = daily_update_check(f.dir.path(), f.hooks, f.streak);
  ASSERT_TRUE(got);
  EXPECT_EQ(f.fetches, 1);
  EXPECT_EQ(f.file(), R"({
  "latest": {
    "version": "0.4.0",
    "build": 12,
    "url": "https://up.example.net/a.exe",
    "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "size": 99,
    "notes": "- new"
  },
  "checkedAt": 1800000000.5
})");
  // Now a check is not due again for a day.
  EXPECT_FALSE(daily_update_check(f.dir.path(), f.hooks, f.streak));
  EXPECT_EQ(f.fetches, 1);
}

TEST(UpdateCheck, ScheduleRows) {
  struct Row {
    const char* name;
    std::optional<double> checked_at;  // none: no update.json
    const char* file_text;             // instead of a state, when set
    int fetches;
  };
  const Row rows[] = {
      {"no file", std::nullopt, nullptr, 1},
      {"10 hours old", kNow - 36000, nullptr, 0},
      {"a day old", kNow - 86400, nullptr, 1},
      {"from the future", kNow + 86400 * 30, nullptr, 1},
      {"damaged file", std::nullopt, "{\"checkedAt\":", 1},
  };
  for (const Row& row : rows) {
    UpdateFixture f;
    if (row.checked_at) f.checked(*row.checked_at);
    // Written after any state, so this text replaces it; the damaged row has no state.
    if (row.file_text) testing::put_file(f.dir / "update.json", row.file_text);
    (void)daily_update_check(f.dir.path(), f.hooks, f.streak);
    EXPECT_EQ(f.fetches, row.fetches) << row.name;
    // What could not be read is kept beside the new file.
    if (row.file_text) {
      EXPECT_EQ(testing::read_or_missing(f.dir / "update.json.bad"), row.file_text);
    }
  }
}

TEST(UpdateCheck, AFailedFetchWritesNothingAndLogsOncePerStreak) {
  UpdateFixture f;
  // Two days old, so every pass in this test is due.
  f.checked(kNow - 2 * 86400);
  const std::string before = f.file();
  f.answer = std::string("网络不通（refused）");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(daily_update_check(f.dir.path(), f.hooks, f.streak));
  EXPECT_EQ(f.fetches, 3);  // tried again at every pass
  EXPECT_EQ(f.file(), before);
  EXPECT_EQ(f.log, (std::vector<std::string>{"update: daily check failed (网络不通（refused）)"}));
  // A success with no build ends the streak.
  f.answer = Release{"0.3.20", std::nullopt, "https://up.example.net/a.exe", std::string(64, 'a'), 0, ""};
  EXPECT_TRUE(daily_update_check(f.dir.path(), f.hooks, f.streak));
  // Moves past the success's checkedAt, so the next pass is due and fetches again.
  f.now += 2 * 86400;
  f.answer = std::string("服务器返回 500");
  EXPECT_FALSE(daily_update_check(f.dir.path(), f.hooks, f.streak));
  EXPECT_EQ(f.log.size(), 2u);  // a new streak is logged again
}

TEST(UpdateCheck, PassFollowsTheSettingAndLogsTheVersion) {
  UpdateFixture f;
  f.state.processor.settings.auto_check_updates = false;
  update_check_pass(f.state, f.dir.path(), f.hooks, f.streak);
  EXPECT_EQ(f.fetches, 0);
  // No update.json was written while the setting was off.
  EXPECT_EQ(f.file(), testing::read_or_missing(f.dir / "no-such-file"));

  f.state.processor.settings.auto_check_updates = true;
  update_check_pass(f.state, f.dir.path(), f.hooks, f.streak);
  // The line carries "newer" for 0.4.0 but not for 0.3.20 below.
  EXPECT_EQ(f.log, (std::vector<std::string>{"update: daily check \xE2\x86\x92 latest 0.4.0, newer"}));

  UpdateFixture same;
  same.answer = Release{"0.3.20", std::nullopt, "https://up.example.net/a.exe", std::string(64, 'a'), 0, ""};
  update_check_pass(same.state, same.dir.path(), same.hooks, same.streak);
  EXPECT_EQ(same.log, (std::vector<std::string>{"update: daily check \xE2\x86\x92 latest 0.3.20"}));
}

}  // namespace
}  // namespace kovra::server
