/*
 * Tests the statistics store, the telemetry state file and the pieces that make up a usage report.
 * StatsStore is loaded from an optional path and fed by record_* calls that file counters under
 * day keys built from event time plus offset. Its save writes only while the store is dirty, and
 * its parse and to_text fix a strict file format. State holds the install identifier and what
 * earlier reports sent, and is read and written by load, save and record_report. The report
 * helpers pick unsent past days, summarise perf log lines, gather recent crash files and copy a
 * filtered settings snapshot, with ScratchFolder giving each file test its own folder.
 */
#include "kovra/records/telemetry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kovra/base/text.h"
#include "kovra/records/settings.h"
#include "testing/scratch.h"

namespace kovra {
namespace {

using testing::ScratchFolder;

// ---- day keys and counting ----

// The statistics count the unified ideographs by their own list of ranges;
// it names exactly the characters of the Han test, which does the counting.
TEST(CountIdeographs, TheStatisticsRangesAreTheHanTest) {
  // The expected total is the sum of these range widths: 0x3400–0x4DBF gives 6592, 0x4E00–0x9FFF
  // gives 20992, the compatibility pieces give 12, and the three supplementary ranges give 42720,
  // 18272 and 9136, which adds up to 97724.
  const std::pair<char32_t, char32_t> counted[] = {
      {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xFA0E, 0xFA0F}, {0xFA11, 0xFA11},   {0xFA13, 0xFA14},   {0xFA1F, 0xFA1F},
      {0xFA21, 0xFA21}, {0xFA23, 0xFA24}, {0xFA27, 0xFA29}, {0x20000, 0x2A6DF}, {0x2A700, 0x2EE5F}, {0x30000, 0x323AF},
  };
  std::string all;
  std::int64_t expected = 0;
  // Every scalar value is checked one by one against is_han, so any disagreement reports the exact
  // code point in hex.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are skipped because they are not scalar values and cannot be appended as UTF-8.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    bool in = false;
    for (const auto& [lo, hi] : counted) in = in || (c >= lo && c <= hi);
    ASSERT_EQ(is_han(c), in) << std::hex << static_cast<std::uint32_t>(c);
    if (in) ++expected;
    // The sample takes every seventh code point plus each one whose Han answer differs from its
    // predecessor's, so every range edge lands in the string that count_ideographs is checked on.
    if (c % 7 == 0 || in != is_han(c - 1)) utf8_append(all, c);
  }
  EXPECT_EQ(expected, 97724);
  std::int64_t sampled = 0;
  for (std::size_t i = 0; i < all.size();)
    if (is_han(utf8_next(all, i))) ++sampled;
  EXPECT_EQ(count_ideographs(all), sampled);
  // Only 你, 好 and U+2EE5F count here; the full-width comma, the Latin letter and U+F900 lie
  // outside the ranges above, so the count is 3.
  EXPECT_EQ(count_ideographs("你好，a\uF900\U0002EE5F"), 3);
}

// 951782400 is midnight of the leap day 2000-02-29 UTC, and 1700000000 is late on 2023-11-14, so
// an offset of 28800 carries it into the 15th. The pair -0.5 → 1970-01-01 and -1 → 1969-12-31 pins
// that a fraction of a second before the epoch does not step back a day. NaN falls on the epoch
// day.
TEST(DayKey, CivilDatesFromTimeAndOffset) {
  struct Case {
    double now;
    std::int64_t offset;
    const char* key;
  } cases[] = {
      {0, 0, "1970-01-01"},
      {86399.9, 0, "1970-01-01"},
      {86400, 0, "1970-01-02"},
      {951782400, 0, "2000-02-29"},
      {951782400 - 1, 0, "2000-02-28"},
      {1700000000, 0, "2023-11-14"},
      {1700000000, 28800, "2023-11-15"},
      {1700000000, -86400 * 2, "2023-11-12"},
      {-0.5, 0, "1970-01-01"},
      {-1, 0, "1969-12-31"},
      {-86400, 0, "1969-12-31"},
      {-86401, 0, "1969-12-30"},
      {4102444800.0, 0, "2100-01-01"},
      {-62135596800.0, 0, "0001-01-01"},
      {std::nan(""), 0, "1970-01-01"},
  };
  for (const Case& c : cases) EXPECT_EQ(day_key(c.now, c.offset), c.key) << c.now << " " << c.offset;
  // Far ends saturate instead of overflowing; the text stays a date.
  for (double far : {1e300, -1e300}) {
    // Offsets at the int64 limits push time and offset together toward overflow; only a key of at
    // least ten characters is required, not a particular date.
    std::string k =
        day_key(far, far > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min());
    EXPECT_GE(k.size(), 10u) << k;
  }
}

TEST(Stats, ActiveTimeCountsOnlyShortGaps) {
  StatsStore s = StatsStore::load(std::nullopt);
  // Each record_key adds to keys, and adds the gap since the last event to active_seconds only
  // when that gap is positive and at most 5 s.
  s.record_key(100.0);
  s.record_key(103.0);
  s.record_key(110.0);  // 7 s later: not credited
  EXPECT_DOUBLE_EQ(s.days().at("1970-01-01").active_seconds, 3.0);
  s.record_key(110.0);  // same time: nothing
  // A time earlier than the last event credits nothing, yet it replaces the last event, so the
  // next gap is measured from 108 and not from 110.
  s.record_key(108.0);  // earlier: nothing, but becomes the last event
  s.record_key(112.0);  // 4 s after 108
  s.record_key(117.0);  // exactly 5 s: credited
  const Counters& c = s.days().at("1970-01-01");
  EXPECT_DOUBLE_EQ(c.active_seconds, 3.0 + 4.0 + 5.0);
  // All seven calls count as keys, including the ones whose gap was not credited.
  EXPECT_EQ(c.keys, 7);

  // A gap across midnight goes to the day of the later event; gloss shows do
  // not move the last event.
  StatsStore t = StatsStore::load(std::nullopt);
  t.record_key(86398.0);
  t.record_gloss_shown("word", 86399.0);
  // The commit at 86401 is credited the 3 s from the key at 86398, and because it falls after
  // midnight the whole gap goes to 1970-01-02.
  t.record_commit("a", 0, false, 86401.0);
  EXPECT_DOUBLE_EQ(t.days().at("1970-01-02").active_seconds, 3.0);
  EXPECT_DOUBLE_EQ(t.days().at("1970-01-01").active_seconds, 0.0);
}

TEST(Stats, RecordersCount) {
  struct Case {
    const char* name;
    void (*record)(StatsStore&);
    Counters expected;
  };
  // The helper builds one Counters from a lambda, which lets each case below set several fields in
  // one comma-joined expression.
  auto counters = [](auto fill) {
    Counters c;
    fill(c);
    return c;
  };
  // Every case records at time 10 into a fresh store, so exactly one day key, 1970-01-01, must
  // appear. The cases show that first_choice needs index 0, phrase_commits needs at least two
  // ideographs, and the pinyin flag alone sets pinyin_commits.
  Case cases[] = {
      {"commit of a two-character word, first choice", [](StatsStore& s) { s.record_commit("你好", 0, false, 10); },
       counters([](Counters& c) { c.hanzi = 2, c.commits = 1, c.first_choice = 1, c.phrase_commits = 1; })},
      {"latin by pinyin at index 3", [](StatsStore& s) { s.record_commit("a", 3, true, 10); },
       counters([](Counters& c) { c.commits = 1, c.pinyin_commits = 1; })},
      {"ideograph and punctuation", [](StatsStore& s) { s.record_commit("你，", 1, false, 10); },
       counters([](Counters& c) { c.hanzi = 1, c.commits = 1; })},
      {"extension B, compatibility and kana",
       [](StatsStore& s) { s.record_commit("\U00020000\uFA0E\uFA10\u3042\u3400", 2, false, 10); },
       counters([](Counters& c) { c.hanzi = 3, c.commits = 1, c.phrase_commits = 1; })},
      {"backspace in code", [](StatsStore& s) { s.record_backspace(true, 10); },
       counters([](Counters& c) { c.backspaces = 1, c.keys = 1, c.code_backspaces = 1; })},
      {"backspace outside code", [](StatsStore& s) { s.record_backspace(false, 10); },
       counters([](Counters& c) { c.backspaces = 1; })},
      {"automatic retraction", [](StatsStore& s) { s.record_retraction(true, 10); },
       counters([](Counters& c) { c.retractions = 1, c.retract_auto = 1; })},
      {"retraction", [](StatsStore& s) { s.record_retraction(false, 10); },
       counters([](Counters& c) { c.retractions = 1; })},
      {"the single counters",
       [](StatsStore& s) {
         s.record_commit_backspace(10);
         s.record_code_abandon(10);
         s.record_retract_repick(10);
         s.record_retract_retype(10);
         s.record_phrase_hint(10);
       },
       counters([](Counters& c) {
         c.commit_backspaces = 1, c.code_abandons = 1, c.retract_repicks = 1, c.retract_retypes = 1, c.phrase_hints = 1;
       })},
  };
  for (const Case& c : cases) {
    StatsStore s = StatsStore::load(std::nullopt);
    c.record(s);
    ASSERT_EQ(s.days().size(), 1u) << c.name;
    EXPECT_EQ(s.days().at("1970-01-01"), c.expected) << c.name;
    // Any recorder that changes counters must mark the store dirty, or save would skip the change.
    EXPECT_TRUE(s.dirty()) << c.name;
  }
}

TEST(Stats, GlossesCountOncePerWordAndDay) {
  StatsStore s = StatsStore::load(std::nullopt);
  s.record_gloss_shown("apple", 10);
  s.record_gloss_shown("apple", 20);
  s.record_gloss_shown("pear", 30);
  EXPECT_EQ(s.days().at("1970-01-01").glosses_shown, 2);
  // The once-per-word rule is per day, so the same word on the next day counts again.
  s.record_gloss_shown("apple", 86400 + 10);
  EXPECT_EQ(s.days().at("1970-01-02").glosses_shown, 1);
  // Gloss shows add no active time, even though they carry a timestamp.
  EXPECT_EQ(s.days().at("1970-01-01").active_seconds, 0.0);

  // The memory of shown words lives in the store object, so a newly loaded store counts a word it
  // has already seen that day.
  StatsStore restarted = StatsStore::load(std::nullopt);
  restarted.record_gloss_shown("apple", 86400 + 20);
  EXPECT_EQ(restarted.days().at("1970-01-02").glosses_shown, 1);
}

TEST(Stats, DisabledStoreRecordsNothing) {
  StatsStore s = StatsStore::load(std::nullopt);
  s.enabled = false;
  s.record_key(100);
  s.record_commit("你", 0, false, 101);
  s.record_gloss_shown("a", 102);
  EXPECT_TRUE(s.days().empty());
  // A disabled store neither adds a day nor becomes dirty, so a later save writes nothing.
  EXPECT_FALSE(s.dirty());
  // The last event time was not touched either.
  s.enabled = true;
  s.record_key(103);
  // Had the disabled key at 100 been taken as the last event, enabling and keying at 103 would
  // credit 3 s; the zero proves it was ignored.
  EXPECT_EQ(s.days().at("1970-01-01").active_seconds, 0.0);
}

TEST(Stats, TotalsOverRecentDays) {
  const double day = 86400;
  // Day index 20 is 1970-01-21. Each listed day gets two keys two seconds apart, which is 2 keys
  // and 2 s of activity per day, six days in all.
  const double now = 20 * day + 100;  // 1970-01-21
  StatsStore s = StatsStore::load(std::nullopt);
  for (int d : {10, 14, 15, 19, 20, 22}) {
    s.record_key(d * day + 1);
    s.record_key(d * day + 3);
  }
  // totals(n) covers today, the n − 1 days before it and any later day: with n = 1 that is days 20
  // and 22, with n = 7 it is days 14 to 22 without 10, and with n = 0 only day 22 remains.
  EXPECT_EQ(s.totals(1, now).keys, 2 + 2);          // today and the day after it
  EXPECT_EQ(s.totals(7, now).keys, 2 * 5);          // 1970-01-15 onwards
  EXPECT_EQ(s.totals(0, now).keys, 2);              // only after today
  EXPECT_EQ(s.totals(std::nullopt, now).keys, 12);  // every day
  EXPECT_DOUBLE_EQ(s.totals(std::nullopt, now).active_seconds, 12.0);
  EXPECT_EQ(StatsStore::load(std::nullopt).totals(7, now), Counters{});
  // The offset moves the cut-off day.
  s.offset = -3600;
  // An offset of −3600 moves the time 100 s past midnight back into the previous day, so "today"
  // becomes day 19 and totals(1) now also takes in that day's 2 keys.
  EXPECT_EQ(s.day_key(now), "1970-01-20");
  EXPECT_EQ(s.totals(1, now).keys, 2 + 2 + 2);
}

// The file uses camelCase field names in a fixed order; the exact round trip in the next test
// depends on to_text writing them in just this order.
constexpr const char* kExampleDay =
    R"({"2024-05-01":{"keys":120,"hanzi":40,"commits":25,"firstChoice":20,"phraseCommits":8,"pinyinCommits":0,"backspaces":6,"activeSeconds":312.5,"glossesShown":2,"codeBackspaces":3,"retractions":1,"phraseHints":0,"retractAuto":0,"retractRepicks":1,"retractRetypes":0,"commitBackspaces":1,"codeAbandons":2}})";

TEST(Stats, FileTextIsStrict) {
  auto days = StatsStore::parse(kExampleDay);
  ASSERT_TRUE(days);
  EXPECT_EQ(days->at("2024-05-01").active_seconds, 312.5);
  EXPECT_EQ(days->at("2024-05-01").code_abandons, 2);
  EXPECT_EQ(StatsStore::to_text(*days), kExampleDay);
  EXPECT_EQ(StatsStore::to_text({}), "{}");

  // Each of these must fail as a whole: a repeated field inside a day, a count that is not a JSON
  // integer or overflows int64, a non-numeric activeSeconds, a day that is not an object, a top
  // level that is not an object, trailing text, and empty input.
  const char* unreadable[] = {
      R"({"d":{"keys":1,"keys":2}})",
      R"({"d":{"commits":3.0}})",
      R"({"d":{"commits":"3"}})",
      R"({"d":{"commits":null}})",
      R"({"d":{"keys":9223372036854775808}})",
      R"({"d":{"activeSeconds":"1"}})",
      R"({"d":5})",
      R"({"d":{}, "e":[]})",
      R"([])",
      R"({"d":{}} x)",
      "",
  };
  for (const char* text : unreadable) EXPECT_FALSE(StatsStore::parse(text)) << text;

  // Unknown fields inside a day are skipped whatever they hold, missing fields stay zero, negative
  // counts are accepted, and a repeated day name replaces the earlier day wholesale, so hanzi in
  // "b" is 0.
  auto lenient = StatsStore::parse(
      R"({"b":{"keys":1,"extra":[1,{"x":1}]},"a":{"activeSeconds":5},"b":{"keys":2,"keys2":3},"x":{"keys":-4}})");
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->size(), 3u);
  EXPECT_EQ(lenient->at("b").keys, 2);  // a day named twice keeps its last value
  EXPECT_EQ(lenient->at("b").hanzi, 0);
  EXPECT_EQ(lenient->at("a").active_seconds, 5.0);
  EXPECT_EQ(lenient->at("x").keys, -4);
  EXPECT_EQ(lenient->begin()->first, "a");  // kept in key order
}

TEST(Stats, SavingAndLoading) {
  ScratchFolder dir("stats");
  platform::Path path = dir / "stats.json";
  StatsStore s = StatsStore::load(path);
  EXPECT_TRUE(s.days().empty());
  EXPECT_TRUE(s.enabled);
  // save on a clean store reports success without creating the file.
  EXPECT_TRUE(s.save());  // not dirty: nothing written
  EXPECT_FALSE(platform::file_meta(path));

  // The commit, key and gloss all fall on one day, and the reloaded store must match it field for
  // field and come back clean.
  s.record_commit("你好", 0, true, 1700000000.25);
  s.record_key(1700000001.0);
  s.record_gloss_shown("x", 1700000002.0);
  ASSERT_TRUE(s.save());
  EXPECT_FALSE(s.dirty());
  StatsStore back = StatsStore::load(path);
  EXPECT_EQ(back.days(), s.days());
  EXPECT_FALSE(back.dirty());
  EXPECT_EQ(back.offset, 0);

  // A byte-order mark before the file's object is no damage.
  ASSERT_FALSE(platform::write_file(dir / "marked.json", "\xEF\xBB\xBF" + *platform::read_file(path)));
  EXPECT_EQ(StatsStore::load(dir / "marked.json").days(), s.days());
  std::filesystem::remove(dir / "marked.json");

  back.reset();
  EXPECT_TRUE(back.dirty());
  ASSERT_TRUE(back.save());
  EXPECT_EQ(platform::read_file(path), "{}");
  // After the save only stats.json is left in the folder, so saving leaves no temporary or backup
  // file behind.
  EXPECT_EQ(platform::list_dir(dir.path())->size(), 1u);

  // A failed write is answered and the store stays dirty.
  StatsStore blocked = StatsStore::load(dir / "stats.json" / "stats.json");
  blocked.record_key(5);
  EXPECT_FALSE(blocked.save());
  EXPECT_TRUE(blocked.dirty());
}

TEST(Stats, UnreadableFileIsKeptBeforeItIsReplaced) {
  ScratchFolder dir("stats-bad");
  platform::Path path = dir / "stats.json";
  // The repeated "keys" field makes the text unreadable, so the store loads empty.
  const std::string damaged = R"({"2024-05-01":{"keys":1,"keys":2}})";
  ASSERT_FALSE(platform::write_file(path, damaged));
  StatsStore s = StatsStore::load(path);
  EXPECT_TRUE(s.days().empty());
  s.record_key(100);
  ASSERT_TRUE(s.save());
  // Before overwriting an unreadable file, save copies it beside itself with a .bad suffix.
  EXPECT_EQ(platform::read_file(dir / "stats.json.bad"), damaged);
  EXPECT_EQ(StatsStore::load(path).days(), s.days());

  // Later saves leave the kept copy alone.
  s.record_key(101);
  ASSERT_TRUE(s.save());
  EXPECT_EQ(platform::read_file(dir / "stats.json.bad"), damaged);

  // Not UTF-8 counts as unreadable too.
  ASSERT_FALSE(platform::write_file(path, "{\"\xFF\":{}}"));
  // A new store that loads a new unreadable file replaces the earlier .bad copy with this file's
  // bytes.
  StatsStore t = StatsStore::load(path);
  t.record_key(100);
  ASSERT_TRUE(t.save());
  EXPECT_EQ(platform::read_file(dir / "stats.json.bad"), "{\"\xFF\":{}}");
}

// ---- telemetry state ----

bool looks_like_uuid_v4(const std::string& id) {
  // The check requires 36 characters: lowercase hex, hyphens at 8, 13, 18 and 23, version digit 4
  // at 14, and 8, 9, a or b at 19.
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

const std::string kId = "0123abcd-0000-4000-8000-00000000abcd";

TEST(TelemetryState, InstallIds) {
  std::set<std::string> seen;
  // 200 identifiers must all be well formed and pairwise distinct.
  for (int i = 0; i < 200; ++i) {
    std::string id = new_install_id();
    EXPECT_TRUE(looks_like_uuid_v4(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(TelemetryState, LoadingIsStrict) {
  ScratchFolder dir("telemetry");
  platform::Path file = dir / "telemetry.json";

  // With no file, every load makes a new random identifier, and none of them is written until save
  // is called.
  State a = State::load(dir.path()), b = State::load(dir.path());
  EXPECT_NE(a.install_id, b.install_id);
  EXPECT_TRUE(looks_like_uuid_v4(a.install_id));
  EXPECT_FALSE(platform::file_meta(file));  // loading writes nothing

  ASSERT_FALSE(platform::write_file(file, "{\"install_id\": \"" + kId + "\"}"));
  State only_id = State::load(dir.path());
  EXPECT_EQ(only_id.install_id, kId);
  EXPECT_EQ(only_id.last_report_day, std::nullopt);
  EXPECT_EQ(only_id.last_report_at, 0.0);
  EXPECT_TRUE(only_id.sent_days.empty() && only_id.seen_crashes.empty());

  const std::string short_id = kId.substr(1);
  // The 35-character identifier is refused and replaced by a new one, while the other fields are
  // kept and the file on disk stays untouched.
  const std::string with_short =
      R"({"install_id": ")" + short_id +
      R"(", "last_report_day": "2026-12-01", "last_report_at": 5, "sent_days": ["2026-11-30"]})";
  ASSERT_FALSE(platform::write_file(file, with_short));
  State renewed = State::load(dir.path());
  EXPECT_TRUE(looks_like_uuid_v4(renewed.install_id));
  EXPECT_EQ(renewed.last_report_day, "2026-12-01");
  EXPECT_EQ(renewed.last_report_at, 5.0);
  EXPECT_EQ(renewed.sent_days, std::vector<std::string>{"2026-11-30"});
  EXPECT_EQ(platform::read_file(file), with_short);

  struct Case {
    std::string body;  // members after the identifier
    bool valid;
  } cases[] = {
      {R"(, "extra": {"x": [1]})", true},
      {R"(, "last_report_day": null, "last_report_at": 1, "seen_crashes": [])", true},
      {R"(, "last_report_at": null)", false},
      {R"(, "sent_days": [1])", false},
      {R"(, "sent_days": "2026-12-01")", false},
      {R"(, "last_report_day": 20261201)", false},
      {R"(, "last_report_at": "1")", false},
      {R"(, "install_id": ")" + kId + "\"", false},
  };
  for (const Case& c : cases) {
    std::string text = "{\"install_id\": \"" + kId + "\"" + c.body + "}";
    EXPECT_EQ(State::parse(text).has_value(), c.valid) << text;
    ASSERT_FALSE(platform::write_file(file, text));
    EXPECT_EQ(State::load(dir.path()).install_id == kId, c.valid) << text;
  }
  // parse also rejects empty text, a non-object, an object without install_id, a numeric
  // identifier and trailing text.
  for (const char* text : {"", "[]", "{}", R"({"install_id": 5})", "{\"install_id\": \"x\"} {}"})
    EXPECT_FALSE(State::parse(text)) << text;
  // A 36-byte identifier stays whatever it holds.
  ASSERT_FALSE(platform::write_file(file, R"({"install_id": "------------------------------------"})"));
  EXPECT_EQ(State::load(dir.path()).install_id, std::string(36, '-'));
  // Text that is not valid UTF-8 does not load, and the identifier is renewed.
  ASSERT_FALSE(platform::write_file(file, "{\"install_id\": \"\xFF\"}"));
  EXPECT_NE(State::load(dir.path()).install_id, "\xFF");
}

TEST(TelemetryState, SavingAndRecordingAReport) {
  ScratchFolder dir("telemetry-save");
  State s;
  s.install_id = kId;
  s.last_report_day = "2026-12-12";
  s.last_report_at = 1765500000.0;
  s.sent_days = {"2026-12-10", "2026-12-11"};
  ASSERT_TRUE(State::save(dir.path(), s));
  // The saved file is pretty-printed with two-space indent, and whole-number times are written
  // with a trailing .0.
  EXPECT_EQ(platform::read_file(dir / "telemetry.json"),
            "{\n"
            "  \"install_id\": \"" +
                kId +
                "\",\n"
                "  \"last_report_day\": \"2026-12-12\",\n"
                "  \"last_report_at\": 1765500000.0,\n"
                "  \"sent_days\": [\n"
                "    \"2026-12-10\",\n"
                "    \"2026-12-11\"\n"
                "  ],\n"
                "  \"seen_crashes\": []\n"
                "}");
  EXPECT_EQ(State::load(dir.path()), s);
  // As with the statistics, a save leaves only the one file behind.
  EXPECT_EQ(platform::list_dir(dir.path())->size(), 1u);

  State fresh = State::fresh();
  ASSERT_TRUE(State::save(dir.path(), fresh));
  EXPECT_EQ(State::load(dir.path()), fresh);

  // A time that is not finite is written as null, and such a file does not read.
  s.last_report_at = std::numeric_limits<double>::infinity();
  ASSERT_TRUE(State::save(dir.path(), s));
  EXPECT_NE(platform::read_file(dir / "telemetry.json")->find("\"last_report_at\": null"), std::string::npos);
  EXPECT_NE(State::load(dir.path()).install_id, kId);

  // The lists keep the most recent entries.
  State r = State::fresh();
  std::vector<std::string> days, crashes;
  for (int i = 0; i < 70; ++i) days.push_back("d" + std::to_string(i));
  for (int i = 0; i < 150; ++i) crashes.push_back("c" + std::to_string(i));
  // record_report appends, then trims from the front: 70 days kept to the last 60 give d10–d69.
  r.record_report("2026-12-12", 42.5, days, crashes);
  // The crash list reaches 300 entries and is cut to the newest 200. That drops c0–c99 of the
  // first batch, so the list runs from the first batch's c100 to the second batch's c149,
  // duplicates included.
  r.record_report("2026-12-13", 43.5, {}, crashes);
  EXPECT_EQ(r.last_report_day, "2026-12-13");
  EXPECT_EQ(r.last_report_at, 43.5);
  ASSERT_EQ(r.sent_days.size(), 60u);
  EXPECT_EQ(r.sent_days.front(), "d10");
  EXPECT_EQ(r.sent_days.back(), "d69");
  ASSERT_EQ(r.seen_crashes.size(), 200u);
  EXPECT_EQ(r.seen_crashes.front(), "c100");
  EXPECT_EQ(r.seen_crashes.back(), "c149");
}

// ---- report pieces ----

TEST(Report, DayRecordsAreTheOldestUnsentDaysBeforeToday) {
  StatsStore::Days days;
  for (int d = 1; d <= 12; ++d) {
    char key[16];
    std::snprintf(key, sizeof key, "2026-12-%02d", d);
    days[key].keys = d;
  }
  auto day_list = [](const std::vector<DayRecord>& records) {
    std::string out;
    for (const DayRecord& r : records) out += r.day.substr(8) + " ";
    return out;
  };
  // Only days before today that are not in sent are chosen, oldest first, at most seven. Skipping
  // 02 lets 08 in, and with 01–07 sent only 08–11 remain, because 12 is today.
  EXPECT_EQ(day_list(collect_day_records(days, "2026-12-12", {})), "01 02 03 04 05 06 07 ");
  std::vector<std::string> sent{"2026-12-02"};
  EXPECT_EQ(day_list(collect_day_records(days, "2026-12-12", sent)), "01 03 04 05 06 07 08 ");
  sent = {"2026-12-01", "2026-12-02", "2026-12-03", "2026-12-04", "2026-12-05", "2026-12-06", "2026-12-07"};
  EXPECT_EQ(day_list(collect_day_records(days, "2026-12-12", sent)), "08 09 10 11 ");
  // No stored day lies before 2026-12-01, so the list is empty.
  EXPECT_EQ(day_list(collect_day_records(days, "2026-12-01", {})), "");
}

TEST(Report, DayRecordJson) {
  DayRecord r{"2024-05-01", {}};
  r.counts.keys = 120;
  r.counts.first_choice = 20;
  r.counts.code_abandons = -2;
  r.counts.active_seconds = 12.5;
  // The report uses snake_case names in alphabetical order, including the day, and active seconds
  // are rounded to an integer.
  EXPECT_EQ(json::dump(r.to_json()),
            R"({"active_seconds":13,"backspaces":0,"code_abandons":-2,"code_backspaces":0,"commit_backspaces":0,)"
            R"("commits":0,"day":"2024-05-01","first_choice":20,"glosses_shown":0,"hanzi":0,"keys":120,)"
            R"("phrase_commits":0,"phrase_hints":0,"pinyin_commits":0,"retract_auto":0,"retract_repicks":0,)"
            R"("retract_retypes":0,"retractions":0})");
  struct Case {
    double in;
    std::int64_t out;
  } rounding[] = {{12.5, 13},
                  {12.4, 12},
                  {-2.5, -3},
                  {0.0, 0},
                  {std::nan(""), 0},
                  {1e300, std::numeric_limits<std::int64_t>::max()},
                  {-1e300, std::numeric_limits<std::int64_t>::min()}};
  for (const Case& c : rounding) EXPECT_EQ(round_to_i64(c.in), c.out) << c.in;
}

std::string perf_line(const std::string& time, const std::string& keys, const std::string& key_stage) {
  // The line has three stages, test, key and draw, split by separator bytes; only the key stage
  // should feed the summary, and draw's values of 9 reveal when they leak in.
  return time + " [4312 tarnix.dll] perf: " + keys + " keys \xC2\xB7 test p50 0.01 p90 0.02 p95 0.03 p99 0.04 max 0.1" +
         " \xC2\xB7 key " + key_stage + " \xC2\xB7 draw p50 9 p90 9 p95 9 p99 9 max 9";
}

TEST(Report, PerfSummaryFromLogLines) {
  // ok1 has key p50 0.4, p95 1.0 and p99 2.0, and ok2 has 0.5, 1.2 and 3.0, so their medians are
  // 0.45, 1.1 and 2.5, and their keys add up to 400.
  const std::string ok1 = perf_line("1000.500", "200", "p50 0.4 p90 0.8 p95 1.0 p99 2.0 max 5");
  const std::string ok2 = perf_line("1001.000", "200", "p50 0.5 p90 0.9 p95 1.2 p99 3.0 max 6");
  struct Case {
    const char* name;
    std::string log;
    PerfSummary expected;  // keys_measured 0: the empty summary
  } cases[] = {
      {"two lines: medians of two", ok1 + "\n" + ok2 + "\n", {0.45, 1.1, 2.5, 400}},
      {"CR LF line ends", ok1 + "\r\n" + ok2 + "\r\n", {0.45, 1.1, 2.5, 400}},
      {"one line", ok1, {0.4, 1.0, 2.0, 200}},
      {"three lines: the middle value",
       ok1 + "\n" + ok2 + "\n" + perf_line("1002", "10", "p50 0.123 p90 1 p95 7.777 p99 1 max 1"),
       {0.4, 1.2, 2.0, 410}},
      {"stage without samples is skipped",
       ok1 + "\n" + perf_line("1002", "200", "p50 - p90 - p95 - p99 - max -"),
       {0.4, 1.0, 2.0, 200}},
      {"at the cut-off is skipped", perf_line("999", "200", "p50 1 p95 1 p99 1"), {}},
      {"before the cut-off is skipped", perf_line("998.5", "200", "p50 1 p95 1 p99 1"), {}},
      {"time that is no number", perf_line("[1000]", "200", "p50 1 p95 1 p99 1"), {}},
      {"key count that is no number", perf_line("1000", "x12", "p50 1 p95 1 p99 1"), {}},
      {"signed key count", perf_line("1000", "+7", "p50 1 p95 1 p99 1"), {1, 1, 1, 7}},
      {"lone sign", perf_line("1000", "-", "p50 1 p95 1 p99 1"), {}},
      {"counts adding to zero",
       perf_line("1000", "5", "p50 1 p95 1 p99 1") + "\n" + perf_line("1000", "-5", "p50 1 p95 1 p99 1"),
       {}},
      {"overflowing key count", perf_line("1000", "99999999999999999999", "p50 1 p95 1 p99 1"), {}},
      {"missing p99", "1000 [1 tarnix.dll] perf: 200 keys \xC2\xB7 key p50 1 p95 1 max 2", {}},
      // The key stage runs to the end of the line, so a value it lacks is
      // taken from a later stage.
      {"p99 of the next stage", perf_line("1000", "200", "p50 1 p95 1"), {1, 1, 9, 200}},
      {"no perf marker", "1000 [1 tarnix.dll] timing: 200 keys \xC2\xB7 key p50 1 p95 1 p99 1", {}},
      {"no key stage", "1000 [1 tarnix.dll] perf: 200 keys \xC2\xB7 test p50 1 p95 1 p99 1", {}},
      {"values that are not finite are no measurement",
       ok1 + "\n" + perf_line("1002", "200", "p50 inf p95 NaN p99 1"),
       {0.4, 1.0, 2.0, 200}},
      {"empty log", "", {}},
  };
  // The fields of PerfSummary are p50, p95, p99 and keys_measured, in that order.
  for (const Case& c : cases) EXPECT_EQ(perf_summary(c.log, 999.0), c.expected) << c.name;

  EXPECT_EQ(json::dump(perf_summary(ok1 + "\n" + ok2, 0).to_json()),
            R"({"key_ms_p50":0.45,"key_ms_p95":1.1,"key_ms_p99":2.5,"keys_measured":400})");
  // An empty summary writes no fields at all.
  EXPECT_EQ(json::dump(PerfSummary{}.to_json()), "{}");
}

TEST(Report, PerfValueAfter) {
  EXPECT_EQ(perf_value_after("p50 0.4 p95 1", "p50"), 0.4);
  // The label is found as plain text, even inside "xp50", and only its first occurrence is used.
  EXPECT_EQ(perf_value_after("xp50 2.5 p50 3", "p50"), 2.5);  // the first place, wherever it stands
  EXPECT_EQ(perf_value_after("p50 1 p50 2", "p50"), 1.0);
  EXPECT_EQ(perf_value_after("p50 ", "p50"), std::nullopt);
  EXPECT_EQ(perf_value_after("p50 -", "p50"), std::nullopt);
  EXPECT_EQ(perf_value_after("p95 1", "p50"), std::nullopt);
  // Spaces and tabs after the label are skipped, and exponent notation is read.
  EXPECT_EQ(perf_value_after("p50    7e-1\tz", "p50"), 0.7);
}

TEST(Report, Percentile95) {
  struct Case {
    std::vector<double> values;
    std::optional<double> expected;
  } cases[] = {
      {{}, std::nullopt},
      {{5, 1, 3}, 3},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 19},
      {{0.12345}, 0.123},
      {{0.0126}, 0.013},
      {{2.0005, 1}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(percentile_95(c.values), c.expected);
  // NaN sorts last and does not disturb the order of the rest.
  EXPECT_EQ(percentile_95({std::nan(""), 3, 1, 2}), 3.0);
}

TEST(Report, CrashRecords) {
  ScratchFolder dir("crashes");
  const double now = 1765500000.0;
  const std::int64_t now_ms = 1765500000000;
  auto put = [&](const std::string& name, const std::string& text) {
    ASSERT_FALSE(platform::write_file(dir / name, text));
  };
  auto names = [](const std::vector<CrashReport>& reports) {
    std::string out;
    for (const CrashReport& r : reports) out += r.file_name + " ";
    return out;
  };
  // 2592000000 ms is 30 days, and a file stamped exactly that long ago is still taken.
  const std::int64_t month_ms = 2592000000;
  put("crash-" + std::to_string(now_ms - month_ms) + "-42.json", R"({"at":"edge"})");
  put("crash-" + std::to_string(now_ms - month_ms - 1) + "-42.json", "{}");  // a millisecond too old
  put("crash-.json", "{}");
  put("crash-x-1.json", "{}");
  put("crash-1.json", "{}");
  put("crash-" + std::to_string(now_ms + 5000) + "-7.json", "[1, 2]");  // the future passes
  put("crash-" + std::to_string(now_ms - 10) + "-8.json", "{} trailing");
  put("crash-" + std::to_string(now_ms - 20) + "-9.json", "\xFF");
  put("other-" + std::to_string(now_ms) + "-1.json", "{}");
  put("crash-" + std::to_string(now_ms - 30) + "-3.txt", "{}");

  // Only names of the form crash-<number>-<number>.json with content that parses as JSON pass;
  // trailing text and bytes that are not UTF-8 exclude a file. The list comes back greatest name
  // first, so the future stamp precedes the edge one.
  auto reports = collect_crash_reports(dir.path(), {}, now);
  EXPECT_EQ(names(reports), "crash-" + std::to_string(now_ms + 5000) + "-7.json crash-" +
                                std::to_string(now_ms - month_ms) + "-42.json ");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].content, json::parse("[1,2]").value());

  std::vector<std::string> seen{"crash-" + std::to_string(now_ms + 5000) + "-7.json"};
  // Names already in the seen list are left out.
  EXPECT_EQ(collect_crash_reports(dir.path(), seen, now).size(), 1u);

  // Of seven readable unseen records, the five with the greatest names.
  ScratchFolder many("crashes-many");
  for (int i = 1; i <= 7; ++i)
    ASSERT_FALSE(platform::write_file(many / ("crash-" + std::to_string(now_ms - i * 1000) + "-1.json"),
                                      "{\"n\":" + std::to_string(i) + "}"));
  // The file with i = 1 has the newest stamp and so the greatest name; the cap of five keeps n = 1
  // to 5 in that order.
  auto five = collect_crash_reports(many.path(), {}, now);
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five.front().content, json::parse(R"({"n":1})").value());
  EXPECT_EQ(five.back().content, json::parse(R"({"n":5})").value());

  // A missing folder gives an empty list, not an error.
  EXPECT_TRUE(collect_crash_reports(dir / "missing", {}, now).empty());
}

TEST(Report, SettingsSnapshot) {
  // Text that is not a JSON object gives an empty snapshot.
  EXPECT_EQ(json::dump(settings_snapshot("not json")), "{}");
  EXPECT_EQ(json::dump(settings_snapshot("[1]")), "{}");
  // Known settings are copied with whatever value they hold, even an odd shape or null, while
  // sendUsageStats is never copied.
  EXPECT_EQ(json::dump(settings_snapshot(R"({"startMode": {"weird": [1]}, "sendUsageStats": true})")),
            R"({"startMode":{"weird":[1]}})");
  EXPECT_EQ(json::dump(settings_snapshot(R"({"candidatesPerPage": 99, "showGloss": null})")),
            R"({"candidatesPerPage":99,"showGloss":null})");

  // The default settings yield 29 entries beginning with "associations", without screenshotHotkey
  // or sendUsageStats.
  json::Value full = settings_snapshot(Settings{}.to_pretty_json());
  ASSERT_TRUE(full.is_object());
  EXPECT_EQ(full.as_object()->size(), 29u);
  EXPECT_EQ(full.as_object()->front().first, "associations");
  EXPECT_EQ(*full.find("toggleKey"), json::Value("eitherShift"));
  EXPECT_EQ(full.find("screenshotHotkey"), nullptr);
  EXPECT_EQ(full.find("sendUsageStats"), nullptr);
}

}  // namespace
}  // namespace kovra
