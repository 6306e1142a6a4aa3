/*
 * Checks the user-word listing drawn from a UserDict. Each added phrase and each demotion gets a
 * row, ordered newest first by the time given, with ties broken by text bytes. A query matches
 * text anywhere, or a code from its start.
 */
#include "kovra/engine/user_words.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

UserDict sample() {
  UserDict d;
  EXPECT_TRUE(d.add("乙", "bb", PhraseSource::Pinyin, 200));
  EXPECT_TRUE(d.add("甲", "ab", PhraseSource::Manual, 100));
  EXPECT_TRUE(d.add("丙", "cc", PhraseSource::Discovered, 200));
  // Demoting 丁 under ab at 300 makes it the newest row. zz has no phrase of its own, yet its
  // demotion still gets a row.
  d.demote("ab", "丁", 300);
  d.demote("zz", "戊", 100);
  return d;
}

TEST(UserWords, PhrasesAndDemotionsNewestFirstTiesByText) {
  UserDict d = sample();
  // A query of only an ASCII space and an ideographic space lists every row.
  EXPECT_EQ(user_words_query(d, " \u3000"), (std::vector<Row>{
                                                {"丁", "ab", "已后移", 0, true, 300},
                                                {"丙", "cc", "文档新词", 1, false, 200},  // ties by text bytes
                                                {"乙", "bb", "拼音词", 1, false, 200},
                                                {"戊", "zz", "已后移", 0, true, 100},
                                                {"甲", "ab", "手动添加", 1, false, 100},
                                            }));
  EXPECT_EQ(user_words_status(d), "3 个词 · 2 个后移");
}

TEST(UserWords, QueryMatchesTextInsideOrCodeFromItsStart) {
  UserDict d = sample();
  auto texts = [&](std::string_view q) {
    std::string out;
    for (const Row& r : user_words_query(d, q)) out += r.text;
    return out;
  };
  // Both rows coded ab match, 丁's demotion and 甲's phrase, in listing order.
  EXPECT_EQ(texts("ab"), "丁甲");
  EXPECT_EQ(texts("b"), "乙");  // a code matches from its start only
  EXPECT_EQ(texts("甲"), "甲");
  EXPECT_EQ(texts("nope"), "");
}

}  // namespace
}  // namespace kovra
