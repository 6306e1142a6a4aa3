/*
 * Tests the daily usage report. telemetry_build_report assembles it from the processor's day
 * counters, the saved telemetry state, the perf lines and crash files in the log folder, and the
 * settings. telemetry_pass sends it through the post hook at most once a day and records the sent
 * days in the saved state. ReportFixture provides a scratch data and log folder, a clock that
 * reads the fixture's now, a post hook that records each body or returns the set error, and a
 * captured log.
 */
#include "server/telemetry.h"

#include <gtest/gtest.h>

#include <set>

#include "testing/scratch.h"

namespace kovra::server {
namespace {

using testing::ScratchFolder;

constexpr double kNow = 1.8e9;  // 2027-01-15 08:00:00 UTC
constexpr const char* kInstallId = "123e4567-e89b-42d3-a456-426614174000";

// Builds one perf log line; only its time, key count and key-stage percentiles vary, and the
// report's key_ms figures come from the key stage.
std::string perf_line(const std::string& time, const std::string& keys, const std::string& key_stage) {
  return time + " [4312 notepad.exe] perf: " + keys +
         " keys \xC2\xB7 test p50 0.01 p90 0.02 p95 0.03 p99 0.04 max 0.1" + " \xC2\xB7 key " + key_stage +
         " \xC2\xB7 draw p50 9 p90 9 p95 9 p99 9 max 9\n";
}

struct ReportFixture {
  ScratchFolder dir{"server-telemetry"};
  platform::Path data = dir / "data";
  platform::Path logs = dir / "logs";
  ServerState state{Processor::create(Engine(), Settings{}), 0.0};
  double now = kNow;
  std::vector<std::string> log;
  std::vector<std::string> posted;
  std::optional<std::string> post_error;
  TelemetryHooks hooks;
  // Carries what telemetry_pass remembers between calls, such as whether the state could not be
  // written.
  TelemetryMemory memory;

  ReportFixture() {
    (void)platform::create_directories(data);
    (void)platform::create_directories(logs);
    hooks.sources =
        ReportSources{logs, [] { return std::string("Windows 10 Pro 22H2 (19045.3803)"); }, [this] { return now; }};
    hooks.post = [this](const std::string& body) -> std::variant<std::monostate, std::string> {
      if (post_error) return *post_error;
      posted.push_back(body);
      return std::monostate{};
    };
    hooks.log = [this](const std::string& s) { log.push_back(s); };
  }

  // Writes the counters to stats.json and reloads them, so the processor holds them exactly as
  // loaded from disk.
  void days(const StatsStore::Days& d) {
    testing::put_file(data / "stats.json", StatsStore::to_text(d));
    state.processor.stats = StatsStore::load(data / "stats.json");
  }
  // The save is asserted so a setup failure stops the test at once instead of surfacing as a wrong
  // report.
  void known_state(State s) { ASSERT_TRUE(State::save(data, s)); }
  BuiltReport build() { return telemetry_build_report(state, data, hooks.sources); }
  bool pass() { return telemetry_pass(state, data, hooks, memory); }
};

// Hanzi is half the keys, so 10 keys report 5; commits and first choices are fixed at 3 and 2.
Counters counters(std::int64_t keys, double active) {
  Counters c;
  c.keys = keys;
  c.hanzi = keys / 2;
  c.commits = 3;
  c.first_choice = 2;
  c.active_seconds = active;
  return c;
}

TEST(TelemetryReport, GoldenReport) {
  ReportFixture f;
  // Saved state: one reported day, last_report_at 1000.7, that day in the sent list, and one crash
  // file already seen.
  f.known_state(State{kInstallId, "2027-01-02", 1000.7, {"2027-01-02"}, {"crash-1799999999000-7.json"}});
  // Only the third day reaches the report: the first is older than every sent day, the second was
  // sent, and the last is today.
  f.days({{"2027-01-01", counters(1, 1)},  // older than every sent day: sent long ago
          {"2027-01-02", counters(2, 2)},  // sent
          {"2027-01-03", counters(10, 12.5)},
          {"2027-01-15", counters(99, 9)}});  // today
  // The report carries the line stamped 1001.000, with 200 keys and p50 0.5, not the line stamped
  // 1000.500; the third line is not a perf line.
  testing::put_file(f.logs / "tip.log", perf_line("1000.500", "100", "p50 9 p90 9 p95 9 p99 9 max 9") +
                                            perf_line("1001.000", "200", "p50 0.5 p90 0.9 p95 1.2 p99 3.0 max 6") +
                                            "1002.000 [1 a.exe] something else\n");
  // In the report, the non-string frame and the member outside the known set are left out of this
  // record.
  testing::put_file(f.logs / "crash-1799999000000-42.json",
                    R"({"exception":"boom","frames":["tarnix-server.exe: a.cpp:1",7],"kind":"panic",)"
                    R"("ts":"2027-01-15 07:43:20Z","version":"0.3.20","password":"hunter2"})");
  // Named in the state's seen list, so it is not reported again.
  testing::put_file(f.logs / "crash-1799999999000-7.json", R"({"kind":"panic"})");  // seen
  // With timings 1 through 20, own_ms_p95 comes out as 19.0.
  for (int i = 1; i <= 20; ++i) f.state.process_timings.push(i);

  BuiltReport built = f.build();
  EXPECT_EQ(built.today, "2027-01-15");
  ASSERT_EQ(built.crashes.size(), 1u);
  EXPECT_EQ(built.crashes[0].file_name, "crash-1799999000000-42.json");
  json::Value settings = *built.report.find("settings");
  EXPECT_EQ(settings, settings_snapshot(Settings{}.to_pretty_json()));
  EXPECT_EQ(settings.as_object()->size(), 29u);
  // Settings are blanked so the golden text below does not depend on their values, which were
  // checked just above.
  built.report.set("settings", json::Value::object());
  // Active seconds 12.5 appear as 13, and the install id is the one the saved state holds.
  EXPECT_EQ(json::dump(built.report),
            R"({"app":{"build":"","edition":"wubi","platform":"windows","version":"0.3.20"},)"
            R"("crashes":[{"exception":"boom","frames":["tarnix-server.exe: a.cpp:1"],"kind":"panic",)"
            R"("ts":"2027-01-15 07:43:20Z","version":"0.3.20"}],"day":"2027-01-15",)"
            R"("days":[{"active_seconds":13,"backspaces":0,"code_abandons":0,"code_backspaces":0,)"
            R"("commit_backspaces":0,"commits":3,"day":"2027-01-03","first_choice":2,"glosses_shown":0,)"
            R"("hanzi":5,"keys":10,"phrase_commits":0,"phrase_hints":0,"pinyin_commits":0,"retract_auto":0,)"
            R"("retract_repicks":0,"retract_retypes":0,"retractions":0}],)"
            R"j("device":{"arch":"x86_64","model":"","os":"Windows 10 Pro 22H2 (19045.3803)","region":""},)j"
            R"("install_id":"123e4567-e89b-42d3-a456-426614174000",)"
            R"("quality":{"key_ms_p50":0.5,"key_ms_p95":1.2,"key_ms_p99":3.0,"keys_measured":200,"own_ms_p95":19.0},)"
            R"("settings":{}})");
  // The preview is the same report, pretty.
  const std::string preview = telemetry_preview_text(f.state, f.data, f.hooks.sources);
  EXPECT_TRUE(preview.starts_with("{\n  \"app\": {\n    \"build\": \"\",")) << preview.substr(0, 80);
  EXPECT_NE(preview.find("\"install_id\": \"123e4567-e89b-42d3-a456-426614174000\""), std::string::npos);
}

TEST(TelemetryReport, OwnLatencyRounding) {
  ReportFixture f;
  // 0.12345 is reported to three decimals as 0.123; with no timings the quality object is empty.
  f.state.process_timings.push(0.12345);
  EXPECT_EQ(json::dump(*f.build().report.find("quality")), R"({"own_ms_p95":0.123})");
  f.state.process_timings.clear();
  EXPECT_EQ(json::dump(*f.build().report.find("quality")), "{}");
}

TEST(TelemetryReport, WithoutTheLogFolderNothingIsReadFromIt) {
  ReportFixture f;
  testing::put_file(f.logs / "tip.log", perf_line("1001.000", "200", "p50 0.5 p90 0.9 p95 1.2 p99 3.0 max 6"));
  testing::put_file(f.logs / "crash-1799999000000-42.json", R"({"kind":"panic"})");
  // Without a log folder, both the perf line and the crash file written above are ignored.
  f.hooks.sources.log_folder.reset();
  BuiltReport built = f.build();
  EXPECT_EQ(json::dump(*built.report.find("quality")), "{}");
  EXPECT_EQ(json::dump(*built.report.find("crashes")), "[]");
}

// With no saved state, each build draws a fresh 36-character id and writes no state file.
TEST(TelemetryReport, APreviewWithoutStateDrawsANewIdEachTime) {
  ReportFixture f;
  const std::string a = *f.build().report.find("install_id")->as_string();
  const std::string b = *f.build().report.find("install_id")->as_string();
  EXPECT_EQ(a.size(), 36u);
  EXPECT_NE(a, b);
  EXPECT_FALSE(platform::file_meta(f.data / "telemetry.json"));
}

TEST(TelemetryReport, OnlyTheKnownMembersOfACrashRecordGoOut) {
  // A record that is not an object yields an empty object.
  EXPECT_EQ(json::dump(crash_record_for_report(json::Value(42))), "{}");
  json::Value odd = json::Value::object();
  odd.set("kind", json::Value::array());
  odd.set("ts", std::string(5000, 'x'));
  odd.set("frames", "not a list");
  // The non-string kind and the non-list frames are dropped, and the 5000-character ts is cut to
  // 1024 characters.
  EXPECT_EQ(json::dump(crash_record_for_report(odd)), "{\"ts\":\"" + std::string(1024, 'x') + "\"}");
}

TEST(TelemetryReport, DeviceText) {
  // With every part empty, only the fixed text and a zero revision remain.
  EXPECT_EQ(device_os_text({}, {}, {}, {}, {}), "Windows  (.0)");
  // With the second argument empty, the third fills its place, and the revision follows the build
  // after a dot.
  EXPECT_EQ(device_os_text("Windows 10 Pro", {}, "2009", "19045", 3803), "Windows 10 Pro 2009 (19045.3803)");
  // The second argument wins over the third, and a missing revision is written as 0.
  EXPECT_EQ(device_os_text("Windows 10 Pro", "22H2", "2009", "19045", {}), "Windows 10 Pro 22H2 (19045.0)");
}

TEST(TelemetryPass, OffSendsNothingAndTouchesNothing) {
  ReportFixture f;
  // With the switch off, the pass returns false, posts nothing and creates no state file.
  f.state.processor.settings.send_usage_stats = false;
  EXPECT_FALSE(f.pass());
  EXPECT_TRUE(f.posted.empty());
  EXPECT_FALSE(platform::file_meta(f.data / "telemetry.json"));
}

TEST(TelemetryPass, OneReportADayAndTheStateRecordsIt) {
  ReportFixture f;
  f.days({{"2027-01-10", counters(5, 1)}, {"2027-01-15", counters(7, 1)}});
  f.state.process_timings.push(3);
  EXPECT_TRUE(f.pass());
  // The second pass falls on the same day, so it sends nothing and returns false.
  EXPECT_FALSE(f.pass());  // an hour later, the same day
  ASSERT_EQ(f.posted.size(), 1u);
  EXPECT_EQ(f.log, (std::vector<std::string>{"telemetry: daily report sent (1 days, 0 crashes)"}));
  const State s = State::load(f.data);
  EXPECT_EQ(s.last_report_day, "2027-01-15");
  EXPECT_EQ(s.last_report_at, kNow);
  // Only the past day is recorded as sent; today's counters stay back.
  EXPECT_EQ(s.sent_days, (std::vector<std::string>{"2027-01-10"}));
  // Timings are cleared once a report has gone out.
  EXPECT_EQ(f.state.process_timings.size(), 0u);
  // The sent report carried the install id the state keeps from now on.
  EXPECT_NE(f.posted[0].find(s.install_id), std::string::npos);
}

TEST(TelemetryPass, AFailedPostRecordsNothingAndIsLoggedOncePerStreak) {
  ReportFixture f;
  f.state.process_timings.push(3);
  f.post_error = "服务器返回 503";
  // Three failed passes leave one log line, no state file, and the timing kept for the next try.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(f.pass());
  EXPECT_EQ(f.log, (std::vector<std::string>{"telemetry: daily report failed (服务器返回 503)"}));
  EXPECT_FALSE(platform::file_meta(f.data / "telemetry.json"));
  EXPECT_EQ(f.state.process_timings.size(), 1u);
  f.post_error.reset();
  EXPECT_TRUE(f.pass());
  EXPECT_EQ(f.log.back(), "telemetry: daily report sent (0 days, 0 crashes)");
}

TEST(TelemetryPass, AStateThatCannotBeWrittenDoesNotResendTheDays) {
  ReportFixture f;
  f.days({{"2027-01-10", counters(5, 1)}});
  testing::put_file(f.dir / "file", "x");
  // A file stands where the data folder should be, so saving the state fails.
  const platform::Path unwritable = f.dir / "file";  // a file where the folder should be
  f.days({{"2027-01-10", counters(5, 1)}});
  EXPECT_TRUE(telemetry_pass(f.state, unwritable, f.hooks, f.memory));
  ASSERT_TRUE(f.memory.unsaved);
  f.now += 86400;
  // A day later, the days kept in memory as sent are left out, although nothing was saved.
  EXPECT_TRUE(telemetry_pass(f.state, unwritable, f.hooks, f.memory));
  ASSERT_EQ(f.posted.size(), 2u);
  EXPECT_NE(f.posted[0].find("2027-01-10"), std::string::npos);
  EXPECT_EQ(f.posted[1].find("2027-01-10"), std::string::npos) << f.posted[1];
}

// Seventy days of typing with a backlog of twenty older days: every past day
// goes out exactly once, the newest never wait behind old ones for long, and
// the state's lists stay within their limits.
TEST(TelemetryPass, SeventyDaysNoDaySentTwice) {
  ReportFixture f;
  StatsStore::Days backlog;
  // The backlog covers the days from 29 back to 10 days before the start, one day each.
  for (int i = 1; i <= 20; ++i) backlog[day_key(kNow - 86400.0 * (30 - i), 0)] = counters(i, 1);
  f.days(backlog);
  std::multiset<std::string> sent;
  for (int d = 0; d < 70; ++d) {
    f.now = kNow + 86400.0 * d;
    // Recording a key gives each simulated day its own counter entry.
    f.state.processor.stats.record_key(f.now);
    ASSERT_TRUE(f.pass()) << d;
    f.now += 3600;
    ASSERT_FALSE(f.pass()) << d;  // the hourly pass of the same day
    json::Value report = *json::parse(f.posted.back());
    for (const json::Value& day : *report.find("days")->as_array()) {
      const std::string key = *day.find("day")->as_string();
      // A day is only reported once it has passed.
      EXPECT_LT(key, day_key(f.now, 0)) << "today went out";
      sent.insert(key);
    }
    const State s = State::load(f.data);
    EXPECT_LE(s.sent_days.size(), State::kMaxSentDays);
  }
  for (const auto& key : sent) EXPECT_EQ(sent.count(key), 1u) << key;
  // All 20 old days and the 69 typed days before the last are out.
  EXPECT_EQ(sent.size(), 20u + 69u);
}

TEST(TelemetryPass, UnreportedDaysStopAtTheOldestSentDay) {
  StatsStore::Days days{{"2027-01-01", {}}, {"2027-01-05", {}}, {"2027-01-09", {}}};
  // With no sent days every stored day counts; with a sent day newer than all of them none does.
  EXPECT_EQ(unreported_days(days, {}).size(), 3u);
  EXPECT_EQ(unreported_days(days, {"2027-01-05", "2027-01-07"}).size(), 2u);
  EXPECT_EQ(unreported_days(days, {"2027-01-10"}).size(), 0u);
}

}  // namespace
}  // namespace kovra::server
