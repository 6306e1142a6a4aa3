#include <gtest/gtest.h>

#include <filesystem>

#include "settings/pages.h"
#include "testing/scratch.h"

namespace kovra::settings {
namespace {

// The fixture folder: stats.json with a day today (2026-03-10), one five
// days earlier and one a year before; user_dict.tsv with phrases of every
// source and a moved-back entry.
const platform::Path kFixture = TARNIX_SETTINGS_FIXTURES "/stats";
constexpr double kNoon = 1773144000.0;  // 2026-03-10 12:00 UTC

std::vector<std::string> column(const Counters& c) {
  std::vector<std::string> out;
  for (const StatRow& r : stat_rows()) out.push_back(r.format(c));
  return out;
}

TEST(StatsPage, FifteenRowsFormattedFromTheFixture) {
  const CachedStats s = compute_stats(kFixture, 0, kNoon);
  std::vector<std::string_view> labels;
  for (const StatRow& r : stat_rows()) labels.push_back(r.label);
  const std::vector<std::string_view> want_labels = {
      "输入汉字",         "每字击键",         "首选率",           "词组占比",        "拼音输入占比",
      "退格（每百字）",   "　改编码",         "　删刚上屏的词",   "　改更早的文字",  "上屏后撤回",
      "　其中自动上屏的", "　撤回后换了候选", "　撤回后换了编码", "速度（字/分钟）", "看到的英文单词"};
  EXPECT_EQ(labels, want_labels);
  // Today: 9.9 active seconds show no speed; more code and commit backspaces
  // than backspaces give 0.0, never a negative value.
  EXPECT_EQ(column(s.today), (std::vector<std::string>{"1000", "2.35", "90%", "33%", "6%", "8.0", "5.0", "4.0", "0.0",
                                                       "2.0%", "25%", "42%", "33%", "—", "17"}));
  // Seven days: 10 active seconds give a speed.
  EXPECT_EQ(column(s.week), (std::vector<std::string>{"1500", "2.23", "77%", "33%", "4%", "12.0", "4.0", "3.3", "4.7",
                                                      "1.3%", "25%", "42%", "33%", "9000", "20"}));
  EXPECT_EQ(column(s.all), (std::vector<std::string>{"1500", "2.23", "77%", "33%", "4%", "12.0", "4.0", "3.3", "4.7",
                                                     "1.3%", "25%", "42%", "33%", "9000", "23"}));
  EXPECT_EQ(s.dictionary_summary, "自动造词 2 · 拼音词 1 · 文档新词 1 · 导入 0 · 码表 1 · 手动 1");
}

TEST(StatsPage, TheOffsetMovesTodayToTheLocalDate) {
  // 23:30 UTC is already the next day an hour east of UTC.
  const double late = kNoon + 11.5 * 3600;
  EXPECT_EQ(compute_stats(kFixture, 0, late).today.hanzi, 1000);
  EXPECT_EQ(compute_stats(kFixture, 3600, late).today.hanzi, 0);
  EXPECT_EQ(compute_stats(kFixture, 3600, late).week.hanzi, 1500);
}

TEST(StatsPage, NoFilesGiveZerosAndDashes) {
  kovra::testing::ScratchFolder empty{"settings-stats-empty"};
  kovra::testing::put_file(empty / "stats.json", "{\"2026-03-10\": {\"keys\": ");  // damaged
  const CachedStats s = compute_stats(empty.path(), 0, kNoon);
  std::vector<std::string> want(15, "—");
  want.front() = "0";
  want.back() = "0";
  EXPECT_EQ(column(s.today), want);
  EXPECT_EQ(column(s.all), want);
  EXPECT_EQ(s.dictionary_summary, "自动造词 0 · 拼音词 0 · 文档新词 0 · 导入 0 · 码表 0 · 手动 0");
  EXPECT_EQ(compute_stats(empty.path(), 0, -5.0).all, Counters{}) << "a clock before the epoch";
}

TEST(StatsPage, CraftedCountersNeverBreakTheFormat) {
  Counters c;
  c.hanzi = -3;  // a negative count prints with its sign, ratios over it are "—"
  c.keys = 6;
  c.glosses_shown = std::numeric_limits<std::int64_t>::min();
  c.backspaces = std::numeric_limits<std::int64_t>::max();
  c.code_backspaces = std::numeric_limits<std::int64_t>::min();
  c.commits = 1;
  c.active_seconds = std::numeric_limits<double>::quiet_NaN();
  const auto v = column(c);
  EXPECT_EQ(v[0], "-3");
  EXPECT_EQ(v[1], "—");
  EXPECT_EQ(v[8], "—");
  EXPECT_EQ(v[13], "—") << "NaN active seconds";
  EXPECT_EQ(v[14], "-9223372036854775808");
  c.hanzi = 1;
  c.active_seconds = std::numeric_limits<double>::infinity();
  EXPECT_EQ(column(c)[13], "0");
  EXPECT_EQ(column(c)[8].find('-'), std::string::npos) << column(c)[8];
}

}  // namespace
}  // namespace kovra::settings
