#include "kovra/engine/user_words.h"

#include <gtest/gtest.h>

#include "kovra/base/json.h"

namespace kovra {
namespace {

UserDict sample() {
  UserDict d;
  EXPECT_TRUE(d.add("乙", "bb", PhraseSource::Pinyin, 200));
  EXPECT_TRUE(d.add("甲", "ab", PhraseSource::Manual, 100));
  EXPECT_TRUE(d.add("丙", "cc", PhraseSource::Discovered, 200));
  d.demote("ab", "丁", 300);
  d.demote("zz", "戊", 100);
  return d;
}

TEST(UserWords, PhrasesAndDemotionsNewestFirstTiesByText) {
  UserDict d = sample();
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
  EXPECT_EQ(texts("ab"), "丁甲");
  EXPECT_EQ(texts("b"), "乙");  // a code matches from its start only
  EXPECT_EQ(texts("甲"), "甲");
  EXPECT_EQ(texts("nope"), "");
}

TEST(UserWords, AnswerCapsRowsButCountsAll) {
  UserDict d;
  for (int i = 0; i < 2100; ++i) {
    std::string code;
    for (int n = i, k = 0; k < 3; ++k, n /= 26) code.push_back(static_cast<char>('a' + n % 26));
    ASSERT_TRUE(d.add("词" + std::to_string(i), code, PhraseSource::Manual, i));
  }
  auto v = json::parse(user_words_answer(d, ""));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->find("rows")->as_array()->size(), kUserWordsMaxRows);
  EXPECT_EQ(*v->find("total")->as_u64(), 2100u);
  EXPECT_EQ(*v->find("status")->as_string(), "2100 个词 · 0 个后移");
}

}  // namespace
}  // namespace kovra
