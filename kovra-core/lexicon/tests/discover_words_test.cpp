/*
 * Tests discover_words, which finds new words in a set of texts. Han runs are cut from each text,
 * and substrings of two to four characters are counted. Candidates are then filtered by count,
 * cohesion, neighbour entropy and share, known words, and domination by more frequent parts, and
 * the survivors are sorted by count. The helpers put each test word alone between punctuation and
 * pad the texts with distinct filler characters, which raise the total character count N used in
 * cohesion. plain_discover restates every step on std::map, and SameAsThePlainSteps requires the
 * real function to match it field for field on random corpora.
 */
#include "kovra/lexicon/discover_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "kovra/base/text.h"
#include "kovra/lexicon/discovery.h"

namespace kovra {
namespace {

// `n` distinct Han characters, each alone between commas: they add to the
// number of characters analysed without making strings of their own.
std::string filler(std::size_t n) {
  // Uses code points counting up from 0x7A00, so no two filler characters are equal and none
  // repeats often enough to count.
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
  // The punctuation on both sides makes each occurrence its own run, so both of its neighbours are
  // run edges.
  for (int i = 0; i < times; ++i) s += "，" + std::string(word) + "。";
  return s;
}

std::vector<std::string> words_of(const std::vector<DiscoveredWord>& found) {
  std::vector<std::string> out;
  for (const auto& w : found) out.push_back(w.word);
  return out;
}

// Reduces the result to its words, keeping result order.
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
  // Three occurrences pass and two do not, and counts add up across texts. A stop character such
  // as 的 or 了 at either end refuses a string, so 的士站 yields 士站 and 好了 yields nothing. In 张三丰, the
  // tail 三丰 is seen 8 times, which is more than 4 × 3 / 2 = 6, so 三丰 wins. Equal counts sort by
  // UTF-8 bytes, putting 丙 (U+4E19) before 甲 (U+7532).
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
      {"equal counts in byte order",
       {pad + alone("甲乙", 4) + alone("丙丁", 4) + alone("戊己庚", 5)},
       {},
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
  // A share cannot exceed 1, so a max_share of 1.5 turns that test off.
  loose.min_entropy = 0;
  loose.max_share = 1.5;
  const std::string pad = filler(300);
  // Every part of 数据中台 is exactly as frequent as the whole (10 each), so all the parts give way.
  EXPECT_EQ(discover({pad + alone("数据中台", 10)}, {}, loose), std::vector<std::string>{"数据中台"});
  // 中台 is three times as frequent on its own: it stays, and 据中台 (whose
  // tail 中台 dominates it) goes.
  EXPECT_EQ(discover({pad + alone("数据中台", 10) + alone("中台", 20)}, {}, loose),
            (std::vector<std::string>{"中台", "数据中台"}));
}

TEST(DiscoverWords, EdgesAreDistinctNeighbours) {
  // Four occurrences, each bounded by punctuation: each side has four edges, and each edge counts
  // as its own distinct neighbour.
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
  // Runs end at each 。, and N is the number of Han characters in the one text.
  const auto found = discover_words(doc, {}, {});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].word, "临溪园区");
  EXPECT_EQ(found[0].count, 4u);
  // The context comes from the first occurrence: eight characters back, which here is the whole
  // start of the run.
  EXPECT_EQ(found[0].context, "秦沐阳和郑雨桐去临溪园区");
}

TEST(DiscoverWords, ContextIsCutAtEightAndAtTheRun) {
  const std::string run = "甲乙丙丁戊己庚辛壬癸临溪子丑寅卯辰巳午未申酉";
  // In the 22-character run, 临溪 starts at index 10. The context spans from 10 − 8 = 2 up to 10 + 2
  // + 8 = 20, which is characters 2 to 19. That run comes first, so it supplies the context.
  const auto found =
      discover_words(std::vector<std::string>{filler(200) + "，" + run + "。" + alone("临溪", 3)}, {}, {});
  ASSERT_EQ(words_of(found), std::vector<std::string>{"临溪"});
  EXPECT_EQ(found[0].context, "丙丁戊己庚辛壬癸临溪子丑寅卯辰巳午未");
}

TEST(DiscoverWords, CharacterBudget) {
  DiscoveryParams p;
  // The 4th occurrence's second character would be the budget's last: that
  // run is dropped, so only three are seen.
  const std::string text = filler(200) + alone("临溪", 4);
  // The filler plus four occurrences makes 208 characters. A run is kept only while the running
  // total stays below the budget, so the run ending at 208 is dropped and three occurrences
  // remain. At 206 the third run, which ends at 206, goes as well, leaving two, below the minimum
  // count.
  p.max_chars = 200 + 8;
  EXPECT_EQ(words_of(discover_words(std::vector<std::string>{text}, {}, p)), std::vector<std::string>{"临溪"});
  p.max_chars = 200 + 6;
  EXPECT_EQ(words_of(discover_words(std::vector<std::string>{text}, {}, p)), std::vector<std::string>{});
}

TEST(DiscoverWords, MaxWords) {
  DiscoveryParams p;
  p.max_words = 2;
  // The counts are 6, 5 and 4, and the cap keeps the two most frequent.
  const std::string text = filler(200) + alone("甲乙", 6) + alone("丙丁", 5) + alone("戊己", 4);
  EXPECT_EQ(discover({text}, {}, p), (std::vector<std::string>{"甲乙", "丙丁"}));
}

// A corpus of made-up words in random order, as a document collection.
std::vector<std::string> random_documents(std::mt19937& rng, std::size_t docs, std::size_t words_per_doc) {
  // Builds 400 words of one to four characters, drawn from 600 consecutive code points starting at
  // U+4E00.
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
      // About one word in five is followed by a comma, which ends the run.
      if (rng() % 5 == 0) text += U"，";
    }
    out.push_back(u32_to_utf8(text));
  }
  return out;
}

// The steps of the analysis written out plainly, on ordinary maps keyed by
// the strings themselves: the fast version must give the same result, field
// for field, on corpora dense enough to exercise every filter.
std::vector<DiscoveredWord> plain_discover(std::span<const std::string> texts,
                                           const std::unordered_set<std::string>& known, const DiscoveryParams& p) {
  // Uses the real run cutting and budget, so only the later steps are restated here.
  const std::vector<std::u32string> runs = discovery_han_runs(texts, static_cast<std::size_t>(p.max_chars));
  double n = 0;
  for (const auto& r : runs) n += double(r.size());
  // With no Han characters there is nothing to analyse, and the division by N below is never
  // reached.
  if (n == 0) return {};
  const std::u32string stop =
      U"的了是在和与及或也都就还又很吗呢吧啊呀哦嗯着过把被给让从对向往于而且但并个这那哪些我你他她它们您之其有为以到说"
      U"要会能可道笑问听叫罢里时等便只因忙命去来走看才再将向";
  const std::u32string surname =
      U"王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟"
      U"谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤常温康施文牛樊葛邢安"
      U"齐易乔伍庞颜倪庄聂章鲁岳翟殷詹申欧耿关兰焦俞左柳甘祝包宁尚符舒阮柯纪梅童凌毕单季裴霍涂成苗谷盛曲翁冉骆蓝路游辛"
      U"靳管柴蒙鲍华喻祁蒲房滕屈饶解牟艾尤阳时穆农司卓古吉缪简车项连芦麦褚娄窦戚岑景党宫费卜冷晏席卫米柏宗瞿桂全佟应臧"
      U"闵苟邬边卞姬师和仇栾隋商刁沙荣巫寇桑郎甄丛仲虞敖巩明佘池查麻苑迟邝";
  // A stop character refuses a string that has it at either end, and next to a candidate it counts
  // as an edge.
  auto is_stop = [&](char32_t c) { return stop.find(c) != std::u32string::npos; };
  std::map<std::u32string, std::uint32_t> count;
  // Counts every substring of one to five characters at every position, overlaps included.
  for (const auto& r : runs)
    for (std::size_t i = 0; i < r.size(); ++i)
      for (std::size_t len = 1; len <= 5 && i + len <= r.size(); ++len) ++count[r.substr(i, len)];
  struct Cand {
    std::u32string w;
    std::size_t run, start;
    double cohesion;
    std::vector<std::uint32_t> left, right;
    std::uint64_t left_edges = 0, right_edges = 0;
  };
  // Each distinct string is judged once, at its first occurrence. The value −1 marks a rejected
  // string; any other value is its index in cands. The run and start of that first occurrence
  // later give the context.
  std::map<std::u32string, int> evaluated;
  std::vector<Cand> cands;
  auto each = [&](auto&& f) {
    for (std::size_t r = 0; r < runs.size(); ++r)
      for (std::size_t i = 0; i + 2 <= runs[r].size(); ++i)
        for (std::size_t len = 2; len <= std::min<std::size_t>(4, runs[r].size() - i); ++len) f(r, i, len);
  };
  each([&](std::size_t r, std::size_t i, std::size_t len) {
    const std::u32string w = runs[r].substr(i, len);
    // Rejects strings below min_count, strings with a stop character at either end, and strings
    // made of one repeated character.
    if (evaluated.contains(w) || count[w] < p.min_count || is_stop(w.front()) || is_stop(w.back()) ||
        w.find_first_not_of(w[0]) == std::u32string::npos)
      return;
    double cohesion = std::numeric_limits<double>::infinity();
    // Cohesion is the weakest split. For 临溪 seen 4 times, with 临 and 溪 each seen 4 times and N =
    // 208, it is 4 × 208 / (4 × 4) = 52. NaN values are ignored.
    for (std::size_t s = 1; s < len; ++s) {
      double v = double(count[w]) * n / (double(count[w.substr(0, s)]) * double(count[w.substr(s)]));
      if (!std::isnan(v)) cohesion = std::min(cohesion, v);
    }
    // Known words get the same −1 mark, so they never become candidates and never dominate another
    // word.
    if (p.min_cohesion > cohesion || known.contains(u32_to_utf8(w))) {
      evaluated[w] = -1;
      return;
    }
    evaluated[w] = int(cands.size());
    cands.push_back({w, r, i, cohesion, {}, {}});
  });
  auto index = [&](const std::u32string& w) {
    auto it = evaluated.find(w);
    return it == evaluated.end() ? -1 : it->second;
  };
  // Second pass over every occurrence. A neighbour that is a stop character, or that lies past
  // either end of the run, is counted as an edge rather than as a character.
  each([&](std::size_t r, std::size_t i, std::size_t len) {
    const int at = index(runs[r].substr(i, len));
    if (at < 0) return;
    Cand& c = cands[std::size_t(at)];
    if (i > 0 && !is_stop(runs[r][i - 1]))
      c.left.push_back(runs[r][i - 1]);
    else
      ++c.left_edges;
    if (i + len < runs[r].size() && !is_stop(runs[r][i + len]))
      c.right.push_back(runs[r][i + len]);
    else
      ++c.right_edges;
  });
  // A part dominates only if it was itself a candidate and its count exceeds 1.5 times the
  // whole's, using integer division. For a whole seen 4 times the limit is 6, so a part seen 8
  // times dominates and one seen 6 times does not.
  auto dominates = [&](const std::u32string& part, const Cand& whole) {
    const int at = index(part);
    return at >= 0 && (std::uint64_t{count[whole.w]} * 3) / 2 < count[part];
  };
  std::map<std::u32string, std::pair<DiscoveredWord, bool>> accepted;
  for (Cand& c : cands) {
    // The word's entropy is the lower of its two sides, and the larger of the two largest shares
    // must stay strictly below max_share.
    const NeighbourSpread l = discovery_spread(c.left, c.left_edges), r = discovery_spread(c.right, c.right_edges);
    const double entropy = std::min(l.entropy, r.entropy);
    if (entropy < p.min_entropy || !(std::max(l.largest_share, r.largest_share) < p.max_share)) continue;
    const std::u32string tail = c.w.substr(1), head = c.w.substr(0, c.w.size() - 1);
    // The surname exception covers words of at most three characters and relaxes only the
    // known-tail test; a known head always refuses the word.
    const bool surname_start = c.w.size() <= 3 && surname.find(c.w[0]) != std::u32string::npos;
    if (dominates(tail, c) || (!surname_start && tail.size() >= 2 && known.contains(u32_to_utf8(tail)))) continue;
    if (dominates(head, c) || (head.size() >= 2 && known.contains(u32_to_utf8(head)))) continue;
    const std::u32string& run = runs[c.run];
    // The context keeps up to eight characters on each side, clipped to the run.
    const std::size_t from = c.start >= 8 ? c.start - 8 : 0, to = std::min(run.size(), c.start + c.w.size() + 8);
    accepted[c.w] = {{u32_to_utf8(c.w), u32_to_utf8(run.substr(from, to - from)), count[c.w], c.cohesion, entropy},
                     false};
  }
  // A proper substring of an accepted word is dropped when the whole is at least as frequent. The
  // len check skips the whole word itself.
  for (auto& [w, entry] : accepted)
    for (std::size_t i = 0; i < w.size(); ++i)
      for (std::size_t len = 1; i + len <= w.size(); ++len) {
        if (len == w.size()) continue;
        auto part = accepted.find(w.substr(i, len));
        if (part != accepted.end() && entry.first.count >= part->second.first.count) part->second.second = true;
      }
  std::vector<DiscoveredWord> out;
  for (auto& [w, entry] : accepted)
    if (!entry.second) out.push_back(entry.first);
  // Sorts by count descending, then by the UTF-8 word ascending in byte order, before applying the
  // max_words cap.
  std::sort(out.begin(), out.end(), [](const DiscoveredWord& x, const DiscoveredWord& y) {
    return x.count != y.count ? x.count > y.count : x.word < y.word;
  });
  if (out.size() > p.max_words) out.resize(p.max_words);
  return out;
}

TEST(DiscoverWords, SameAsThePlainSteps) {
  struct Case {
    const char* what;
    unsigned seed;
    std::size_t docs, words;
    DiscoveryParams params;
    bool with_known;
  };
  // Loose thresholds let more candidates reach the later filters. anything sets every threshold to
  // zero and the share cap above 1.
  DiscoveryParams loose;
  loose.min_cohesion = 1.0;
  loose.min_entropy = 0.5;
  loose.max_share = 0.9;
  DiscoveryParams few = loose;
  few.max_words = 7;
  few.max_chars = 5000;
  DiscoveryParams anything;
  anything.min_count = 0;
  anything.min_cohesion = 0;
  anything.min_entropy = 0;
  anything.max_share = 2;
  const std::vector<Case> cases = {
      {"default parameters", 1, 40, 300, {}, false},      {"loose filters", 2, 30, 400, loose, false},
      {"with known words", 3, 30, 400, loose, true},      {"word and character caps", 4, 20, 300, few, false},
      {"no thresholds at all", 5, 4, 60, anything, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(c.seed);
    const std::vector<std::string> docs = random_documents(rng, c.docs, c.words);
    std::unordered_set<std::string> known;
    if (c.with_known) {
      // Every third string of two or three characters of the first document.
      const std::u32string first = utf8_to_u32(docs[0]);
      // i steps by 3, so 2 + i % 2 gives lengths 2, 3, 2, 3 for i = 0, 3, 6, 9.
      for (std::size_t i = 0; i + 3 <= first.size(); i += 3) known.insert(u32_to_utf8(first.substr(i, 2 + i % 2)));
    }
    const auto expected = plain_discover(docs, known, c.params);
    // Guards against a match that only compares two empty results.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(discover_words(docs, known, c.params), expected);
  }
}

TEST(DiscoverWords, ResultDoesNotDependOnTextOrder) {
  std::mt19937 rng(27);
  std::vector<std::string> docs = random_documents(rng, 40, 300);
  auto strip = [](std::vector<DiscoveredWord> found) {
    // The context comes from the first occurrence, which moves when the texts are reordered, so it
    // is cleared before comparing. Every other field must be identical.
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
  // With no neighbours and no edges, the entropy is 0 and the largest share is 1.
  NeighbourSpread s = discovery_spread(none, 0);
  EXPECT_EQ(s.entropy, 0.0);
  EXPECT_EQ(s.largest_share, 1.0);
  std::vector<std::uint32_t> ids = {7, 5, 7, 7};
  s = discovery_spread(ids, 0);
  EXPECT_DOUBLE_EQ(s.largest_share, 0.75);
  // Each of the four edges is a distinct neighbour, so the total is 8 and 7 still leads with a
  // share of 3 / 8.
  s = discovery_spread(ids, 4);
  EXPECT_DOUBLE_EQ(s.largest_share, 3.0 / 8);
  std::vector<std::uint32_t> empty;
  // Two edges alone are two distinct neighbours seen once each, giving 1 bit of entropy and a
  // share of 1/2.
  s = discovery_spread(empty, 2);
  EXPECT_DOUBLE_EQ(s.largest_share, 0.5);
  EXPECT_DOUBLE_EQ(s.entropy, 1.0);
}

}  // namespace
}  // namespace kovra
