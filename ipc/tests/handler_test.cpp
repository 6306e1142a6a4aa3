/*
 * Sends one request at a time to handle_request and checks which kind of answer comes back and
 * what it holds. Each test builds its own Processor through fresh() and edits its public settings,
 * stats and engine.user_dict directly, so nothing carries over between tests. Library operations
 * answer with text that parse_outcome reads back into an Outcome.
 */
#include "ipc/handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "kovra/engine/user_words.h"
#include "testing/scratch.h"

namespace kovra::ipc {
namespace {

namespace fs = std::filesystem;

// Each call gives a separate processor built from a default Engine and default Settings.
Processor fresh() { return Processor::create(Engine(), Settings{}); }

// When the answer is not RespText, this marks the test as failed and still returns an empty
// string. The caller's own checks then fail instead of std::get throwing.
std::string text_of(const Response& r) {
  EXPECT_TRUE(std::holds_alternative<RespText>(r));
  return std::holds_alternative<RespText>(r) ? std::get<RespText>(r).text : "";
}

// When parse_outcome refuses the text, this marks the test as failed and returns a default
// Outcome. Later comparisons then fail instead of an empty optional being dereferenced.
Outcome outcome_of(const Response& r) {
  auto o = parse_outcome(text_of(r));
  EXPECT_TRUE(o);
  return o ? *o : Outcome{};
}

TEST(Handler, TypingRequestsAndTheUiAfterTheEvent) {
  Processor p = fresh();
  p.settings.candidate_font_size = 20;
  p.settings.candidate_layout = CandidateLayout::Vertical;
  Event a = EventKey{Key::character(U'a'), {}};
  // Both asking requests answer RespWants for the same key. Each request's second field is the
  // client's time in seconds.
  EXPECT_TRUE(std::holds_alternative<RespWants>(handle_request(p, ReqWants{a, 100})));
  EXPECT_TRUE(std::holds_alternative<RespWants>(handle_request(p, ReqTestKey{a, 100})));
  // A Shift tap switches to English; the same answer says so.
  (void)handle_request(p, ReqProcess{EventShift{true, true, {}}, 100});
  // This is sent 0.1 s after the press at 100. Only this answer is checked, and its UI must
  // already show Chinese off along with the layout and font size set above.
  Response up = handle_request(p, ReqProcess{EventShift{true, false, {}}, 100.1});
  ASSERT_TRUE(std::holds_alternative<RespOutput>(up));
  const Ui& ui = std::get<RespOutput>(up).ui;
  EXPECT_FALSE(ui.on(UserSwitch::Chinese));
  EXPECT_TRUE(ui.vertical);
  EXPECT_EQ(ui.font_px, 20);
  Response back = handle_request(p, ReqToggleMode{101});
  ASSERT_TRUE(std::holds_alternative<RespOutput>(back));
  EXPECT_TRUE(std::get<RespOutput>(back).ui.on(UserSwitch::Chinese));

  EXPECT_TRUE(std::holds_alternative<RespOk>(handle_request(p, ReqQuit{})));
  EXPECT_EQ(text_of(handle_request(p, ReqTelemetryPreview{})), "");
  EXPECT_TRUE(std::holds_alternative<RespOk>(handle_request(p, ReqResetStats{})));
  EXPECT_TRUE(std::holds_alternative<RespOk>(handle_request(p, ReqClearLearned{})));
}

// A request's time is the client's: whatever it says, the statistics get a
// day between 1970 and 9999 with a four-digit year.
TEST(Handler, RequestTimesOutsideTheCalendarAreClamped) {
  struct Case {
    double now;
    const char* day;
  };
  // Times are seconds since 1970 in UTC, so 1700000000.5 falls on 2023-11-14. Times before the
  // epoch and NaN give 1970-01-01, while 1e300 and infinity give 9999-12-31.
  const Case cases[] = {
      {-9.2e18, "1970-01-01"},
      {-1, "1970-01-01"},
      {std::numeric_limits<double>::quiet_NaN(), "1970-01-01"},
      {1e300, "9999-12-31"},
      {std::numeric_limits<double>::infinity(), "9999-12-31"},
      {1700000000.5, "2023-11-14"},
  };
  for (const Case& c : cases) {
    // Offsets are in seconds (-12 h and +14 h). Only at offset 0 is the exact day compared; for
    // the others only its ten-character length is checked.
    for (std::int64_t offset : {std::int64_t{0}, std::int64_t{-12 * 3600}, std::int64_t{14 * 3600}}) {
      Processor p = fresh();
      p.stats.offset = offset;
      (void)handle_request(p, ReqProcess{EventKey{Key::character(U'a'), {}}, c.now});
      ASSERT_EQ(p.stats.days().size(), 1u) << c.now;
      const std::string day = p.stats.days().begin()->first;
      EXPECT_EQ(day.size(), 10u) << c.now << " " << offset << ": " << day;
      if (offset == 0) {
        EXPECT_EQ(day, c.day) << c.now;
      }
    }
  }
}

TEST(Handler, LibraryOperationsMessagesAndCounts) {
  Processor p = fresh();
  p.engine.user_dict.add("学习", "ipnu", PhraseSource::Manual, 100);
  // demote takes the code before the text, the reverse of add's order.
  p.engine.user_dict.demote("aaaa", "工工", 100);

  // An all-blank word fails with an empty message. The next case shows that the word is trimmed
  // before it is quoted back.
  Outcome blank = outcome_of(handle_request(p, ReqLibrary{OpAddWord{"   "}}, 200));
  EXPECT_EQ(blank, (Outcome{false, ""}));
  Outcome latin = outcome_of(handle_request(p, ReqLibrary{OpAddWord{" x "}}, 200));
  EXPECT_FALSE(latin.ok);
  EXPECT_EQ(latin.message, "无法添加「x」：需要两个或更多汉字，且每个字都在五笔码表里。");

  // Only what was there counts as removed.
  Outcome rm = outcome_of(handle_request(
      p, ReqLibrary{OpRemove{{{"学习", "ipnu", false}, {"不在", "gidh", false}, {"工工", "aaaa", true}}}}, 200));
  // Two entries are removed: 学习 and the demotion of 工工 under aaaa (third field true). 不在 was never
  // stored, so it does not count.
  EXPECT_TRUE(rm.ok);
  EXPECT_EQ(rm.removed, 2u);
  EXPECT_FALSE(p.engine.user_dict.find("学习"));
  EXPECT_FALSE(p.engine.user_dict.is_demoted("aaaa", "工工"));

  Outcome v1 = outcome_of(handle_request(p, ReqLibrary{OpAddVocab{"apple", "苹果", "", 1}}, 200));
  Outcome v2 = outcome_of(handle_request(p, ReqLibrary{OpAddVocab{"apple", "苹果", "", 1}}, 200));
  EXPECT_EQ(v1, (Outcome{true, "已加入生词本：apple", 1}));
  EXPECT_EQ(v2, (Outcome{true, "生词本里已有：apple", 0}));

  Outcome imp = outcome_of(handle_request(p, ReqLibrary{OpImport{{"x"}, false}}, 200));
  EXPECT_EQ(imp.message, "新增 0 个词，已有 0 个，无法编码 1 个，保留唯一码 0 个");
  // "x" cannot be encoded, so it counts as unencodable rather than added. Adding discovered words
  // that are not Chinese adds none.
  Outcome disc = outcome_of(handle_request(p, ReqLibrary{OpAddDiscovered{{"x", "y"}}}, 200));
  EXPECT_EQ(disc.message, "已添加 0 个词");
}

// Code-table rows the engine refuses (a word holding a TAB, a code of five
// letters, a code that holds no Wubi letters) are counted and said.
TEST(Handler, CodeTableRowsRefusedAreReported) {
  Processor p = fresh();
  // Each row is {code, word}. Only the last row is accepted; the first three are the refused kinds
  // named above.
  const OpImportCodeTable rows{{{"abcd", "测\t试"}, {"abcde", "测试"}, {"xy1w", "测试"}, {"xyzw", "测试"}}};
  Outcome o = outcome_of(handle_request(p, ReqLibrary{rows}, 200));
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.added, 1u);
  EXPECT_EQ(o.invalid, 3u);
  EXPECT_EQ(o.message, "已导入 1 条，码表里已有 0 条，0 条的词已有别的编码，3 条编码或词语无效，没有导入");
  // With none refused the message is as it always was.
  o = outcome_of(handle_request(p, ReqLibrary{OpImportCodeTable{{{"xyzw", "测试"}}}}, 200));
  EXPECT_EQ(o.message, "已导入 0 条，码表里已有 1 条，0 条的词已有别的编码");
  EXPECT_EQ(o.invalid, 0u);
}

TEST(Handler, FailedSaveIsReportedAsFailure) {
  testing::ScratchFolder dir("handler");
  Processor p = fresh();
  // The dictionary's file lies in a folder that is really a file.
  p.engine.user_dict.set_path(dir.file("blocker", "x") / "user_dict.tsv");
  p.engine.user_dict.add("学习", "ipnu", PhraseSource::Manual, 100);
  // The removal still counts (removed is 1), but the failed save turns ok false and makes the
  // message a save failure. ReqClearLearned also has to save, so it does not answer RespOk either.
  Outcome o = outcome_of(handle_request(p, ReqLibrary{OpRemove{{{"学习", "ipnu", false}}}}, 200));
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.removed, 1u);
  EXPECT_TRUE(o.message.starts_with("保存失败")) << o.message;
  EXPECT_FALSE(std::holds_alternative<RespOk>(handle_request(p, ReqClearLearned{}, 200)));
}

TEST(Handler, UserWordsOrderFilterAndCap) {
  Processor p = fresh();
  UserDict& d = p.engine.user_dict;
  d.add("乙乙", "nnnn", PhraseSource::Manual, 50);
  d.add("甲甲", "llll", PhraseSource::Manual, 50);
  d.add("丙丙", "gmgm", PhraseSource::Manual, 70);
  d.demote("gmgx", "丁丁", 60);
  // A blank query matches all four entries. As the checks show, the entry with the higher last
  // number comes first (70, 60, then the two at 50), and ties follow the byte order of the text.
  auto rows = user_words_query(d, "  ");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].text, "丙丙");
  EXPECT_EQ(rows[1].text, "丁丁");
  EXPECT_TRUE(rows[1].demoted);
  EXPECT_EQ(rows[1].kind, "已后移");
  EXPECT_EQ(rows[2].text, std::string("乙乙") < std::string("甲甲") ? "乙乙" : "甲甲");
  // Codes match only from their start: gm finds gmgm and gmgx, while mg, which lies inside gmgm,
  // finds nothing. Text matches anywhere.
  EXPECT_EQ(user_words_query(d, "gm").size(), 2u);  // code prefix
  EXPECT_EQ(user_words_query(d, "mg").size(), 0u);  // inner part of a code
  EXPECT_EQ(user_words_query(d, "甲").size(), 1u);  // text substring
  // Words and demotions are counted separately: three added words and one demotion.
  EXPECT_EQ(user_words_status(d), "3 个词 · 1 个后移");

  Processor big = fresh();
  for (int i = 0; i < 2500; ++i) {
    std::string code;
    // Writes i in base 26 as three letters, lowest digit first, so i = 27 gives bba. Since 26^3 is
    // above 2500, every code differs.
    for (int n = i, k = 0; k < 3; ++k, n /= 26) code.push_back(static_cast<char>('a' + n % 26));
    ASSERT_TRUE(big.engine.user_dict.add("词" + std::to_string(i), code, PhraseSource::Manual, 1000 + i));
  }
  auto answer = json::parse(text_of(handle_request(big, ReqUserWords{""})));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->find("total")->as_u64(), 2500u);
  // The answer holds 2000 rows, but its total and status count all 2500 words.
  EXPECT_EQ(answer->find("rows")->as_array()->size(), 2000u);
  EXPECT_EQ(*answer->find("status")->as_string(), "2500 个词 · 0 个后移");
  std::string text = json::dump(*answer);
  EXPECT_TRUE(text.starts_with("{\"rows\":[{\"code\":")) << text.substr(0, 80);
}

}  // namespace
}  // namespace kovra::ipc
