#include "kovra/lexicon/discover_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "kovra/base/text.h"

namespace kovra {
namespace {

// `n` distinct Han characters, each alone between commas: they add to the
// number of characters analysed without making strings of their own.
std::string filler(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    utf8_append(s, char32_t(0x7A00 + i));
    s += "，";
  }
  return s;
}

// `word` `times` times, each between punctuation.
std::string alone(std::string_view word, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += "，" + std::string(word) + "。";
  return s;
}

std::vector<std::string> words_of(const std::vector<DiscoveredWord>& found) {
  std::vector<std::string> out;
  for (const auto& w : found) out.push_back(w.word);
  return out;
}

std::vector<std::string> discover(std::vector<std::string> texts, std::unordered_set<std::string> known = {},
                                  DiscoveryParams params = {}) {
  return words_of(discover_words(texts, known, params));
}

TEST(DiscoverWords, Cases) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    std::unordered_set<std::string> known;
    std::vector<std::string> expected;
  };
  const std::string pad = filler(200);
  const std::vector<Case> cases = {
      {"no Han characters", {"hello, world. 12345 ,.;", ""}, {}, {}},
      {"three times is enough", {pad + alone("临溪", 3)}, {}, {"临溪"}},
      {"twice is not", {pad + alone("临溪", 2)}, {}, {}},
      {"one character repeated", {pad + alone("哈哈哈哈", 10)}, {}, {}},
      {"bounded by function characters", {pad + alone("的士站", 5) + alone("好了", 5)}, {}, {"士站"}},
      {"a known word is not new", {pad + alone("临溪", 5)}, {"临溪"}, {}},
      {"surname before a known given name", {pad + alone("王小明", 5)}, {"小明"}, {"王小明"}},
      {"no surname before a known word", {pad + alone("甲小明", 5)}, {"小明"}, {}},
      {"a much more frequent tail refuses the word", {pad + alone("张三丰", 4) + alone("三丰", 4)}, {}, {"三丰"}},
      {"a known head refuses the word", {pad + alone("园区管理", 5)}, {"园区管"}, {}},
      {"equal counts in byte order", {pad + alone("甲乙", 4) + alone("丙丁", 4) + alone("戊己庚", 5)}, {},
       {"戊己庚", "丙丁", "甲乙"}},
      {"the same strings in two texts", {pad + alone("临溪", 2), alone("临溪", 1)}, {}, {"临溪"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(discover(c.texts, c.known), c.expected);
  }
}

TEST(DiscoverWords, RunsNeverSpanTwoTexts) {
  // "临" ending one text and "溪" starting the next are not a string.
  std::vector<std::string> texts;
  for (int i = 0; i < 5; ++i) {
    texts.push_back("，临");
    texts.push_back("溪。");
  }
  texts.push_back(filler(200));
  EXPECT_EQ(discover(texts), std::vector<std::string>{});
}

TEST(DiscoverWords, SubstringsGiveWayToTheWholeWord) {
  // Neighbour filters off, so that the parts of 数据中台 are accepted too.
  DiscoveryParams loose;
  loose.min_entropy = 0;
  loose.max_share = 1.5;
  const std::string pad = filler(300);
  EXPECT_EQ(discover({pad + alone("数据中台", 10)}, {}, loose), std::vector<std::string>{"数据中台"});
  // 中台 is three times as frequent on its own: it stays, and 据中台 (whose
  // tail 中台 dominates it) goes.
  EXPECT_EQ(discover({pad + alone("数据中台", 10) + alone("中台", 20)}, {}, loose),
            (std::vector<std::string>{"中台", "数据中台"}));
}

TEST(DiscoverWords, EdgesAreDistinctNeighbours) {
  const auto found = discover_words(std::vector<std::string>{filler(200) + alone("临溪", 4)}, {}, {});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_DOUBLE_EQ(found[0].entropy, 2.0);  // four edges each side
  EXPECT_EQ(found[0].count, 4u);
  EXPECT_EQ(found[0].context, "临溪");
  // Every character of the analysis is one of N: count × N / (4 × 4).
  EXPECT_DOUBLE_EQ(found[0].cohesion, 4.0 * 208 / 16);
}

TEST(DiscoverWords, SelfCheckDocument) {
  const std::vector<std::string> doc = {
      "秦沐阳和郑雨桐去临溪园区。临溪园区周五演练。临溪园区停车位不够。秦沐阳在临溪园区。"};
  const auto found = discover_words(doc, {}, {});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].word, "临溪园区");
  EXPECT_EQ(found[0].count, 4u);
  EXPECT_EQ(found[0].context, "秦沐阳和郑雨桐去临溪园区");
}

TEST(DiscoverWords, ContextIsCutAtEightAndAtTheRun) {
  const std::string run = "甲乙丙丁戊己庚辛壬癸临溪子丑寅卯辰巳午未申酉";
  const auto found = discover_words(std::vector<std::string>{filler(200) + "，" + run + "。" + alone("临溪", 3)}, {}, {});
  ASSERT_EQ(words_of(found), std::vector<std::string>{"临溪"});
  EXPECT_EQ(found[0].context, "丙丁戊己庚辛壬癸临溪子丑寅卯辰巳午未");
}

TEST(DiscoverWords, CharacterBudget) {
  DiscoveryParams p;
  // The 4th occurrence's second character would be the budget's last: that
  // run is dropped, so only three are seen.
  const std::string text = filler(200) + alone("临溪", 4);
  p.max_chars = 200 + 8;
  EXPECT_EQ(words_of(discover_words(std::vector<std::string>{text}, {}, p)), std::vector<std::string>{"临溪"});
  p.max_chars = 200 + 6;
  EXPECT_EQ(words_of(discover_words(std::vector<std::string>{text}, {}, p)), std::vector<std::string>{});
}

TEST(DiscoverWords, MaxWords) {
  DiscoveryParams p;
  p.max_words = 2;
  const std::string text = filler(200) + alone("甲乙", 6) + alone("丙丁", 5) + alone("戊己", 4);
  EXPECT_EQ(discover({text}, {}, p), (std::vector<std::string>{"甲乙", "丙丁"}));
}

// A corpus of made-up words in random order, as a document collection.
std::vector<std::string> random_documents(std::mt19937& rng, std::size_t docs, std::size_t words_per_doc) {
  std::vector<std::u32string> vocab;
  for (int i = 0; i < 400; ++i) {
    std::u32string w;
    std::size_t len = 1 + rng() % 4;
    for (std::size_t k = 0; k < len; ++k) w.push_back(char32_t(0x4E00 + rng() % 600));
    vocab.push_back(w);
  }
  std::vector<std::string> out;
  for (std::size_t d = 0; d < docs; ++d) {
    std::u32string text;
    for (std::size_t i = 0; i < words_per_doc; ++i) {
      // Zipf-like: small indices far more often.
      std::size_t at = std::size_t(std::pow(double(rng() % 10000) / 10000.0, 3) * double(vocab.size()));
      text += vocab[at];
      if (rng() % 5 == 0) text += U"，";
    }
    out.push_back(u32_to_utf8(text));
  }
  return out;
}

TEST(DiscoverWords, ResultDoesNotDependOnTextOrder) {
  std::mt19937 rng(27);
  std::vector<std::string> docs = random_documents(rng, 40, 300);
  auto strip = [](std::vector<DiscoveredWord> found) {
    for (auto& w : found) w.context.clear();
    return found;
  };
  const auto first = strip(discover_words(docs, {}, {}));
  ASSERT_FALSE(first.empty());
  for (int round = 0; round < 5; ++round) {
    std::shuffle(docs.begin(), docs.end(), rng);
    EXPECT_EQ(strip(discover_words(docs, {}, {})), first) << "round " << round;
  }
}

TEST(DiscoverWords, Spread) {
  std::vector<std::uint32_t> none;
  NeighbourSpread s = discovery_spread(none, 0);
  EXPECT_EQ(s.entropy, 0.0);
  EXPECT_EQ(s.largest_share, 1.0);
  std::vector<std::uint32_t> ids = {7, 5, 7, 7};
  s = discovery_spread(ids, 0);
  EXPECT_DOUBLE_EQ(s.largest_share, 0.75);
  s = discovery_spread(ids, 4);
  EXPECT_DOUBLE_EQ(s.largest_share, 3.0 / 8);
  std::vector<std::uint32_t> empty;
  s = discovery_spread(empty, 2);
  EXPECT_DOUBLE_EQ(s.largest_share, 0.5);
  EXPECT_DOUBLE_EQ(s.entropy, 1.0);
}

}  // namespace
}  // namespace kovra
