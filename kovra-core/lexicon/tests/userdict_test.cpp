#include "kovra/lexicon/userdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "kovra/base/platform.h"
#include "testing/scratch.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kovra {
namespace {

namespace fs = std::filesystem;

constexpr double kT0 = 1700000000.0;

// A fresh folder per test, removed afterwards.
class UserDictFiles : public ::testing::Test {
 protected:
  fs::path file(const char* name) const { return dir_ / name; }
  static std::string read(const fs::path& p) { return testing::read_or_missing(p); }

  testing::ScratchFolder scratch_{"userdict"};
  fs::path dir_ = scratch_.path();
};

TEST(UserDict, AddUnderOtherCodeChangesNothing) {
  UserDict d;
  ASSERT_TRUE(d.add("工人", "aaww", PhraseSource::Manual, kT0));
  d.observe_candidate("工人", false, "$", "$");  // a phrase that is still watched
  ASSERT_TRUE(d.save());                         // clean, no path
  EXPECT_FALSE(d.add("工人", "aawx", PhraseSource::Auto, kT0 + 5));
  EXPECT_EQ(d.find("工人")->count, 1);
  EXPECT_EQ(d.candidate_counts("工人"), (std::pair<std::int64_t, std::int64_t>{1, 0}));
  EXPECT_FALSE(d.is_dirty());
}

TEST(UserDict, AddSameTwiceCountsAndKeepsFirstSource) {
  UserDict d;
  d.observe_candidate("工人", true, "$", "$");
  ASSERT_TRUE(d.add("工人", "aaww", PhraseSource::Auto, kT0));
  ASSERT_TRUE(d.add("工人", "aaww", PhraseSource::Manual, kT0 + 9.9));
  const UserPhrase* p = d.find("工人");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, (UserPhrase{"aaww", "工人", 2, 1700000009, PhraseSource::Auto}));
  EXPECT_EQ(d.candidate("工人"), nullptr);  // a phrase is no longer a candidate
  EXPECT_TRUE(d.is_dirty());
}

TEST(UserDict, RefusesTextsThatWouldBreakTheFile) {
  struct Case {
    const char* name;
    std::string text, code;
  };
  const Case cases[] = {
      {"tab in text", "工\t人", "aaww"},
      {"lf in text", "工\n人", "aaww"},
      {"cr in text", "工人\r", "aaww"},
      {"nul in text", std::string("工\0人", 7), "aaww"},
      {"unit sep in text", "工\x1f人", "aaww"},
      {"tab in code", "工人", "aa\tww"},
      {"lf in code", "工人", "aaww\n"},
      {"empty text", "", "aaww"},
      {"empty code", "工人", ""},
  };
  for (const Case& c : cases) {
    UserDict d;
    EXPECT_FALSE(d.add(c.text, c.code, PhraseSource::Manual, kT0)) << c.name;
    d.demote(c.code, c.text, kT0);
    EXPECT_FALSE(d.is_demoted(c.code, c.text)) << c.name;
    EXPECT_FALSE(d.is_dirty()) << c.name;
    EXPECT_EQ(d.phrase_count(), 0u) << c.name;
  }
  UserDict d;
  ASSERT_TRUE(d.add("工人", "aaww", PhraseSource::Manual, kT0));
  d.set_code("工人", "aa\nphrase\tzz");
  EXPECT_EQ(d.find("工人")->code, "aaww");
}

TEST(UserDict, RemoveSetCodeAndSources) {
  UserDict d;
  ASSERT_TRUE(d.add("甲乙", "aaaa", PhraseSource::Imported, kT0));
  ASSERT_TRUE(d.add("丙丁", "aaaa", PhraseSource::CodeTable, kT0));
  ASSERT_TRUE(d.add("戊己", "bbbb", PhraseSource::Imported, kT0 + 1));

  d.set_code("甲乙", "bbbb");  // moved behind the code's own phrase
  auto moved = d.lookup_prefix("bbbb", 10);
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].text, "戊己");
  EXPECT_EQ(moved[1], (UserPhrase{"bbbb", "甲乙", 1, 1700000000, PhraseSource::Imported}));

  auto gone = d.remove_by_source(PhraseSource::Imported);
  std::sort(gone.begin(), gone.end());
  EXPECT_EQ(gone, (std::vector<std::string>{"戊己", "甲乙"}));
  EXPECT_TRUE(d.lookup_prefix("b", 10).empty());  // the emptied code is gone

  auto removed = d.remove("丙丁");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->source, PhraseSource::CodeTable);
  EXPECT_EQ(d.to_text(), "# Tarnix五笔 用户词库: kind\tcode\ttext\tcount\tlast_used\tsource\n");

  ASSERT_TRUE(d.save());
  EXPECT_FALSE(d.remove("丙丁"));
  d.set_code("丙丁", "cccc");
  EXPECT_FALSE(d.is_dirty());  // nothing stored, nothing changed
}

TEST(UserDict, CopiesAreIndependent) {
  UserDict a;
  ASSERT_TRUE(a.add("甲乙", "aaaa", PhraseSource::Manual, kT0));
  ASSERT_TRUE(a.add("丙丁", "aaaa", PhraseSource::Manual, kT0));
  UserDict b = a;
  const std::string text = a.to_text();
  a.remove("甲乙");
  ASSERT_TRUE(a.add("丙丁", "aaaa", PhraseSource::Manual, kT0));
  EXPECT_EQ(b.to_text(), text);
  EXPECT_EQ(b.lookup_prefix("a", 10).size(), 2u);
  b = a;
  a = UserDict{};
  EXPECT_EQ(b.lookup_prefix("aaaa", 10),
            (std::vector<UserPhrase>{{"aaaa", "丙丁", 2, 1700000000, PhraseSource::Manual}}));
  UserDict c = std::move(b);
  EXPECT_EQ(c.lookup_prefix("aaaa", 10).size(), 1u);
}

TEST(UserDict, Demotions) {
  UserDict d;
  d.demote("aaaa", "工", kT0);
  d.demote("aaaa", "工", kT0 + 60);  // a new time replaces the old one
  EXPECT_TRUE(d.is_demoted("aaaa", "工"));
  EXPECT_FALSE(d.is_demoted("aaab", "工"));
  EXPECT_EQ(d.demotions().at("aaaa").at("工"), 1700000060);

  ASSERT_TRUE(d.save());
  d.undemote("aaaa", "人");  // never demoted: still dirty
  EXPECT_TRUE(d.is_dirty());
  d.undemote("aaaa", "工");
  EXPECT_FALSE(d.has_demotions("aaaa"));
  EXPECT_TRUE(d.demotions().empty());
}

TEST(UserDict, LookupPrefixVisitsWholeCodesUpToTheLimit) {
  UserDict d;
  ASSERT_TRUE(d.add("一一", "ab", PhraseSource::Manual, kT0));
  ASSERT_TRUE(d.add("二二", "ab", PhraseSource::Manual, kT0));
  ASSERT_TRUE(d.add("三三", "a", PhraseSource::Manual, kT0));
  ASSERT_TRUE(d.add("四四", "b", PhraseSource::Manual, kT0));

  auto texts = [&](std::string_view prefix, std::size_t limit) {
    std::vector<std::string> out;
    for (const auto& p : d.lookup_prefix(prefix, limit)) out.push_back(p.code + ":" + p.text);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(texts("a", 1), (V{"a:三三"}));
  EXPECT_EQ(texts("a", 2), (V{"a:三三", "ab:一一", "ab:二二"}));  // the last code comes whole
  EXPECT_EQ(texts("ab", 10), (V{"ab:一一", "ab:二二"}));
  EXPECT_EQ(texts("", 10), V{});
  EXPECT_EQ(texts("c", 10), V{});
  EXPECT_EQ(UserDict{}.lookup_prefix("a", 10).size(), 0u);

  // aab is visited before ab (byte order) but answered after it (shorter first).
  ASSERT_TRUE(d.add("五五", "aab", PhraseSource::Manual, kT0));
  EXPECT_EQ(texts("a", 10), (V{"a:三三", "ab:一一", "ab:二二", "aab:五五"}));
  EXPECT_EQ(texts("a", 2), (V{"a:三三", "aab:五五"}));
}

TEST(UserDict, CandidateQueueAndNeighbours) {
  UserDict d;
  for (int i = 0; i < 6; ++i) d.observe_candidate("中国", i % 2 == 0, "左" + std::to_string(i), "右");
  PhraseCandidate c = d.observe_candidate("中国", false, "左0", "右2");
  EXPECT_EQ(c.occurrences, 7);
  EXPECT_EQ(c.flagged_occurrences, 3);
  EXPECT_EQ(c.left, (std::vector<std::string>{"左0", "左1", "左2", "左3"}));
  EXPECT_EQ(c.right, (std::vector<std::string>{"右", "右2"}));

  for (int i = 0; i < 2000; ++i) d.observe_candidate("词" + std::to_string(i), false, "", "");
  EXPECT_EQ(d.candidate_counts("中国"), (std::pair<std::int64_t, std::int64_t>{0, 0}));
  EXPECT_EQ(d.candidate_counts("词0").first, 1);
  d.observe_candidate("新词", false, "", "");  // pushes out the oldest
  EXPECT_EQ(d.candidate_counts("词0").first, 0);
  EXPECT_EQ(d.candidate_counts("词1").first, 1);

  // Making a candidate a phrase frees its place in the queue.
  ASSERT_TRUE(d.add("词1", "ymyy", PhraseSource::Auto, kT0));
  d.observe_candidate("又一个", false, "", "");
  EXPECT_EQ(d.candidate_counts("词2").first, 1);
}

TEST(UserDict, SourceNames) {
  for (int i = 0; i <= 5; ++i) {
    auto s = static_cast<PhraseSource>(i);
    EXPECT_EQ(phrase_source_from_text(phrase_source_text(s)), s);
  }
  EXPECT_EQ(phrase_source_label(PhraseSource::Auto), "自动造词");
  EXPECT_EQ(phrase_source_label(PhraseSource::Imported), "导入");
  EXPECT_EQ(phrase_source_label(PhraseSource::CodeTable), "码表");
  EXPECT_FALSE(phrase_source_from_text("Auto"));
}

// The golden file: two phrases under aaaa added as B then A, one under aab,
// and demotions given out of order.
TEST_F(UserDictFiles, GoldenFileWrittenAndLoadedBack) {
  UserDict d = UserDict::load(file("user_dict.tsv"));  // missing: empty, keeps the path
  EXPECT_EQ(d.phrase_count(), 0u);
  ASSERT_TRUE(d.add("工工", "aaaa", PhraseSource::Auto, kT0));
  ASSERT_TRUE(d.add("式工", "aaaa", PhraseSource::Manual, kT0 + 1.75));
  ASSERT_TRUE(d.add("工式", "aab", PhraseSource::CodeTable, -5.5));
  ASSERT_TRUE(d.add("工式", "aab", PhraseSource::CodeTable, -3.5));
  d.demote("ggg", "王", kT0 + 2);
  d.demote("aaaa", "式", kT0 + 4);
  d.demote("aaaa", "工", kT0 + 3);
  ASSERT_TRUE(d.save());
  EXPECT_FALSE(d.is_dirty());

  const std::string golden =
      "# Tarnix五笔 用户词库: kind\tcode\ttext\tcount\tlast_used\tsource\n"
      "phrase\taaaa\t工工\t1\t1700000000\tauto\n"
      "phrase\taaaa\t式工\t1\t1700000001\tmanual\n"
      "phrase\taab\t工式\t2\t-3\tcodetable\n"
      "demote\taaaa\t工\t0\t1700000003\t\n"
      "demote\taaaa\t式\t0\t1700000004\t\n"
      "demote\tggg\t王\t0\t1700000002\t\n";
  EXPECT_EQ(read(file("user_dict.tsv")), golden);

  UserDict back = UserDict::load(file("user_dict.tsv"));
  EXPECT_FALSE(back.is_dirty());
  EXPECT_EQ(back.phrases(), d.phrases());
  EXPECT_EQ(back.demotions(), d.demotions());
  EXPECT_EQ(back.to_text(), golden);
  EXPECT_EQ(back.path(), d.path());
  EXPECT_FALSE(fs::exists(file("user_dict.tsv.bad")));
}

TEST_F(UserDictFiles, ReadingSkipsAndDefaults) {
  testing::put_file(file("user_dict.tsv"),
                    "# comment\n"
                    "\n"
                    "phrase\taaaa\t工工\t3\t10\tmanual\textra\n"
                    "phrase\tbbbb\t工工\t9\t99\tauto\n"     // repeated text: first line wins
                    "phrase\tcccc\t五个\t4\t5\n"            // five fields: auto
                    "phrase\tdddd\t计数\tabc\tx\tpinyin\n"  // bad numbers: count 1, time 0
                    "phrase\teeee\t加号\t+7\t-8\tPinyin\n"  // signs; unknown source: auto
                    "phrase\tffff\t回车\t2\t3\tmanual\r\n"  // CR LF reads as LF
                    "phrase\tgggg\t回车二\t2\t3\r\n"
                    "phrase\t\t无码\t1\t1\tauto\n"
                    "phrase\thhhh\t\t1\t1\tauto\n"
                    "phrase\tiiii\t四段\t1\n"
                    "phrase\tjjjj\t控\x01制\t1\t1\tauto\n"
                    "word\tkkkk\t别类\t1\t1\tauto\n"
                    "demote\tzz\t王\t0\t50\t\n"
                    "demote\tzz\t王\t7\t60\tmanual\n"  // a later line replaces the time
                    "demote\tzz\t土\t0\tnope\t\n"
                    "#phrase\tllll\t注释\t1\t1\tauto\n");
  UserDict d = UserDict::load(file("user_dict.tsv"));
  EXPECT_FALSE(d.is_dirty());
  using P = UserPhrase;
  using S = PhraseSource;
  EXPECT_EQ(d.phrase_count(), 6u);
  EXPECT_EQ(*d.find("工工"), (P{"aaaa", "工工", 3, 10, S::Manual}));
  EXPECT_EQ(*d.find("五个"), (P{"cccc", "五个", 4, 5, S::Auto}));
  EXPECT_EQ(*d.find("计数"), (P{"dddd", "计数", 1, 0, S::Pinyin}));
  EXPECT_EQ(*d.find("加号"), (P{"eeee", "加号", 7, -8, S::Auto}));
  EXPECT_EQ(*d.find("回车"), (P{"ffff", "回车", 2, 3, S::Manual}));
  EXPECT_EQ(*d.find("回车二"), (P{"gggg", "回车二", 2, 3, S::Auto}));
  EXPECT_EQ(d.demotions().at("zz").at("王"), 60);
  EXPECT_EQ(d.demotions().at("zz").at("土"), 0);
  EXPECT_EQ(d.lookup_prefix("bbbb", 10).size(), 0u);
}

TEST_F(UserDictFiles, HugeCountDoesNotOverflow) {
  testing::put_file(file("user_dict.tsv"), "phrase\taaaa\t工工\t9223372036854775807\t1\tauto\n");
  UserDict d = UserDict::load(file("user_dict.tsv"));
  ASSERT_TRUE(d.add("工工", "aaaa", PhraseSource::Auto, kT0));
  EXPECT_EQ(d.find("工工")->count, 9223372036854775807);
}

TEST_F(UserDictFiles, DamagedFileIsKeptAsBadAndTheStoreWorks) {
  const std::string damaged = "phrase\taaaa\t\xff\xfe\t1\t1\tauto\n";
  testing::put_file(file("user_dict.tsv"), damaged);
  UserDict d = UserDict::load(file("user_dict.tsv"));
  EXPECT_EQ(d.phrase_count(), 0u);
  ASSERT_TRUE(d.add("工工", "aaaa", PhraseSource::Manual, kT0));
  ASSERT_TRUE(d.save());
  EXPECT_EQ(read(file("user_dict.tsv.bad")), damaged);
  EXPECT_NE(read(file("user_dict.tsv")).find("phrase\taaaa\t工工\t1\t1700000000\tmanual\n"), std::string::npos);

  // Only the damaged original is kept: later saves leave the copy alone.
  ASSERT_TRUE(d.add("式式", "aaab", PhraseSource::Manual, kT0));
  ASSERT_TRUE(d.save());
  EXPECT_EQ(read(file("user_dict.tsv.bad")), damaged);
  EXPECT_EQ(UserDict::load(file("user_dict.tsv")).phrase_count(), 2u);
}

constexpr std::string_view kHeaderLine = "# Tarnix五笔 用户词库: kind\tcode\ttext\tcount\tlast_used\tsource";
const std::vector<std::string> kThreeWords = {"phrase\taaaa\t工工\t1\t1\tmanual", "phrase\taaab\t工式\t1\t1\tmanual",
                                              "phrase\taaac\t工戈\t1\t1\tmanual"};

std::string lines(std::string_view first, const std::vector<std::string>& rest, std::string_view end) {
  std::string out(first);
  out += end;
  for (const std::string& l : rest) out.append(l).append(end);
  return out;
}

// A file saved with lone CR line ends (an old Mac editor) reads line by line,
// like one with LF or CR LF: nothing is lost and nothing is kept aside.
TEST_F(UserDictFiles, LoneCrLineEndsReadLikeAnyOther) {
  testing::put_file(file("user_dict.tsv"), lines(kHeaderLine, kThreeWords, "\r"));
  UserDict d = UserDict::load(file("user_dict.tsv"));
  EXPECT_EQ(d.phrase_count(), 3u);
  ASSERT_TRUE(d.add("工人", "aaww", PhraseSource::Manual, kT0));
  ASSERT_TRUE(d.save());
  EXPECT_EQ(UserDict::load(file("user_dict.tsv")).phrase_count(), 4u);
  EXPECT_FALSE(fs::exists(file("user_dict.tsv.bad")));
}

// One line that is not UTF-8 costs that line only: the others read and are
// saved again, and the file as it was is kept aside once.
TEST_F(UserDictFiles, ALineThatIsNotUtf8CostsOnlyThatLine) {
  std::vector<std::string> rows = kThreeWords;
  rows.emplace_back("phrase\taaad\t\xff\xfe\t1\t1\tauto");
  const std::string damaged = lines(kHeaderLine, rows, "\n");
  testing::put_file(file("user_dict.tsv"), damaged);
  UserDict d = UserDict::load(file("user_dict.tsv"));
  EXPECT_EQ(d.phrase_count(), 3u);
  ASSERT_TRUE(d.add("工人", "aaww", PhraseSource::Manual, kT0));
  ASSERT_TRUE(d.save());
  UserDict back = UserDict::load(file("user_dict.tsv"));
  EXPECT_EQ(back.phrase_count(), 4u);
  EXPECT_TRUE(back.find("工戈"));
  EXPECT_EQ(read(file("user_dict.tsv.bad")), damaged);
}

// Another program wrote into the file while the dictionary was in use: its
// phrases and demotions are taken in before the save, beside this one's.
TEST_F(UserDictFiles, RowsAnotherProgramWroteAreTakenIn) {
  testing::put_file(file("user_dict.tsv"), lines(kHeaderLine, kThreeWords, "\n"));
  UserDict d = UserDict::load(file("user_dict.tsv"));
  ASSERT_TRUE(d.add("工人", "aaww", PhraseSource::Manual, kT0));
  testing::put_file(file("user_dict.tsv"), lines(kHeaderLine, kThreeWords, "\n") +
                                               "phrase\tgdfb\t天地\t1\t5\tmanual\ndemote\tvbg\t好\t0\t5\t\n");
  EXPECT_EQ(d.take_outside_changes(), std::vector<std::string>{"天地"});
  ASSERT_TRUE(d.save());
  UserDict back = UserDict::load(file("user_dict.tsv"));
  EXPECT_EQ(back.phrase_count(), 5u);
  ASSERT_TRUE(back.find("天地"));
  EXPECT_EQ(back.find("天地")->code, "gdfb");
  EXPECT_TRUE(back.is_demoted("vbg", "好"));
  EXPECT_FALSE(fs::exists(file("user_dict.tsv.bad")));  // all of it was taken in
  // Without a further change nothing more is taken.
  ASSERT_TRUE(d.add("工艺", "aaan", PhraseSource::Manual, kT0));
  EXPECT_TRUE(d.take_outside_changes().empty());
}

// What this dictionary removed since it last wrote stays removed, though the
// version written outside still holds it; that version is kept aside.
TEST_F(UserDictFiles, WhatWasRemovedHereIsNotBroughtBackFromOutside) {
  testing::put_file(file("user_dict.tsv"), lines(kHeaderLine, kThreeWords, "\n") + "demote\tvbg\t好\t0\t5\t\n");
  UserDict d = UserDict::load(file("user_dict.tsv"));
  ASSERT_TRUE(d.remove("工戈"));
  d.undemote("vbg", "好");
  const std::string outside =
      lines(kHeaderLine, kThreeWords, "\n") + "demote\tvbg\t好\t0\t5\t\nphrase\tgdfb\t天地\t1\t5\tmanual\n";
  testing::put_file(file("user_dict.tsv"), outside);
  ASSERT_TRUE(d.save());
  UserDict back = UserDict::load(file("user_dict.tsv"));
  EXPECT_FALSE(back.find("工戈"));
  EXPECT_FALSE(back.is_demoted("vbg", "好"));
  EXPECT_TRUE(back.find("天地"));
  EXPECT_EQ(read(file("user_dict.tsv.bad")), outside);
}

#ifndef _WIN32
// A program that opened the file before a save replaced it appends its row a
// moment later, into the version replaced: the next save takes the row in
// and writes it, though the dictionary had nothing new of its own, and names
// it among the phrases taken (their codes become user codes).
TEST_F(UserDictFiles, ARowWrittenIntoTheReplacedVersionIsTakenIn) {
  testing::put_file(file("user_dict.tsv"), lines(kHeaderLine, kThreeWords, "\n"));
  UserDict d = UserDict::load(file("user_dict.tsv"));
  ASSERT_TRUE(d.add("工人", "aaww", PhraseSource::Manual, kT0));
  const int late = ::open(file("user_dict.tsv").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(late, 0);
  ASSERT_TRUE(d.save());
  const std::string row = "phrase\tgdfb\t天地\t1\t5\tmanual\n";
  ASSERT_EQ(::write(late, row.data(), row.size()), static_cast<ssize_t>(row.size()));
  ::close(late);
  EXPECT_FALSE(d.is_dirty());
  std::vector<std::string> taken;
  ASSERT_TRUE(d.save(&taken));
  EXPECT_EQ(taken, std::vector<std::string>{"天地"});
  UserDict back = UserDict::load(file("user_dict.tsv"));
  EXPECT_EQ(back.phrase_count(), 5u);
  EXPECT_TRUE(back.find("天地"));
  EXPECT_TRUE(back.find("工人"));
  EXPECT_FALSE(fs::exists(file("user_dict.tsv.bad")));
}
#endif

TEST_F(UserDictFiles, DamagedFileIsNeverOverwrittenWithoutACopy) {
  const std::string damaged = "\xff\xff\xff";
  testing::put_file(file("user_dict.tsv"), damaged);
  fs::create_directories(file("user_dict.tsv.bad") / "in-the-way");  // the copy cannot be made
  UserDict d = UserDict::load(file("user_dict.tsv"));
  ASSERT_TRUE(d.add("工工", "aaaa", PhraseSource::Manual, kT0));
  EXPECT_FALSE(d.save().ok());
  EXPECT_TRUE(d.is_dirty());
  EXPECT_EQ(read(file("user_dict.tsv")), damaged);

  fs::remove_all(file("user_dict.tsv.bad"));
  ASSERT_TRUE(d.save());
  EXPECT_EQ(read(file("user_dict.tsv.bad")), damaged);
  EXPECT_EQ(UserDict::load(file("user_dict.tsv")).phrase_count(), 1u);
}

TEST_F(UserDictFiles, RefusedTextLeavesTheFileIntact) {
  const std::string original = "phrase\taaaa\t工工\t1\t1\tauto\n";
  testing::put_file(file("user_dict.tsv"), original);
  UserDict d = UserDict::load(file("user_dict.tsv"));
  EXPECT_FALSE(d.add("注入\nphrase\tzzzz\t假\t1\t1", "bbbb", PhraseSource::Manual, kT0));
  ASSERT_TRUE(d.save());
  EXPECT_EQ(read(file("user_dict.tsv")), original);
  EXPECT_EQ(d.phrase_count(), 1u);
}

TEST_F(UserDictFiles, FailedSaveStaysDirtyAndRetries) {
  testing::put_file(file("blocker"), "a file where a folder should be");
  UserDict d = UserDict::load(file("blocker") / "user_dict.tsv");
  ASSERT_TRUE(d.add("工工", "aaaa", PhraseSource::Manual, kT0));
  Status s = d.save();
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(d.is_dirty());

  d.set_path(file("user_dict.tsv"));
  ASSERT_TRUE(d.save());
  EXPECT_FALSE(d.is_dirty());
  EXPECT_EQ(UserDict::load(file("user_dict.tsv")).phrase_count(), 1u);

  // Without a path nothing is written and the dictionary becomes clean.
  d.set_path(std::nullopt);
  ASSERT_TRUE(d.add("式式", "aaab", PhraseSource::Manual, kT0));
  ASSERT_TRUE(d.save());
  EXPECT_FALSE(d.is_dirty());
  EXPECT_EQ(UserDict::load(file("user_dict.tsv")).phrase_count(), 1u);
}

}  // namespace
}  // namespace kovra
