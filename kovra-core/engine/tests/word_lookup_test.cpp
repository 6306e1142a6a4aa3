#include "kovra/engine/word_lookup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/lexicon/table.h"
#include "testing/scratch.h"

namespace kovra {
namespace {

using testing::ScratchFolder;

constexpr std::string_view kWords =
    "继续\tto continue; to proceed\tkəntɪnjuː\t2\tjì xù\n"
    "继续下去\tto go on\t\t1\tjì xù xià qù\n"
    "继续教育\tcontinuing education\t\t3\tjì xù jiào yù\n"
    "继续进行\tto carry on\t\t1\tjì xù jìn xíng\n"
    "持续\tto continue; to persist\t\t4\tchí xù\n";

std::vector<std::string> words_of(const std::vector<GlossMatch>& matches) {
  std::vector<std::string> out;
  for (const GlossMatch& m : matches) out.push_back(m.word);
  return out;
}

// The whole data as the loader leaves it, over this Wubi table.
WordData loaded(std::shared_ptr<const CodeTable> wubi) {
  WordData d;
  d.loaded = true;
  d.gloss = GlossTable::from_text(kWords);
  auto engine = std::make_shared<Engine>();
  engine->wubi = std::move(wubi);
  d.weight_engine = std::move(engine);
  d.english_index.emplace(d.gloss->search_index());
  return d;
}

// The table builder keeps positive weights only; a damaged or crafted cache
// file can still carry a negative one. Here 继续下去 weighs -50.
std::shared_ptr<const CodeTable> table_with_a_negative_weight() {
  const std::vector<TableEntry> rows{
      {"xxwy", "继续", 10, 0}, {"rxxw", "持续", 200, 0}, {"xxff", "继续教育", 30, 0}, {"xxgf", "继续下去", 50, 0}};
  std::string image = CodeTable::build_image(rows, 4);
  // Records of 12 bytes after the 32-byte header, in code order: xxgf is
  // the third; its weight is the record's last four bytes, little-endian.
  const std::uint32_t weight = static_cast<std::uint32_t>(-50);
  for (int b = 0; b < 4; ++b) image[32 + 12 * 2 + 8 + b] = static_cast<char>((weight >> (8 * b)) & 0xFF);
  auto table = CodeTable::from_image_bytes(std::move(image));
  return table ? std::make_shared<const CodeTable>(std::move(*table)) : nullptr;
}

// Both windows rank by the table weight, a negative one as none, for Chinese
// and English queries alike.
TEST(WordLookup, OneRankingForChineseAndEnglish) {
  const WordData d = loaded(table_with_a_negative_weight());
  ASSERT_EQ(d.weight_engine->table_weight("继续下去"), -50);
  // 继续教育 outweighs the easier words; 继续下去 weighs as little as
  // 继续进行, which has no row, and comes first by its place in the list.
  EXPECT_EQ(words_of(lookup_words(d, "继续", 40)),
            (std::vector<std::string>{"继续", "继续教育", "继续下去", "继续进行"}));
  EXPECT_EQ(words_of(lookup_words(d, " 继续 ", 2)), (std::vector<std::string>{"继续", "继续教育"}));
  EXPECT_EQ(words_of(lookup_words(d, "continue", 40)), (std::vector<std::string>{"持续", "继续"}));
  EXPECT_EQ(words_of(lookup_words(d, "Continue", 1)), (std::vector<std::string>{"持续"}));

  // Without an engine every weight is none: shorter, then easier first.
  WordData unweighted = loaded(nullptr);
  unweighted.weight_engine.reset();
  EXPECT_EQ(words_of(lookup_words(unweighted, "继续", 40)),
            (std::vector<std::string>{"继续", "继续下去", "继续进行", "继续教育"}));
  EXPECT_EQ(words_of(lookup_words(unweighted, "continue", 40)), (std::vector<std::string>{"继续", "持续"}));
}

TEST(WordLookup, ReadinessFollowsWhatTheLoaderPublished) {
  WordData d;
  EXPECT_FALSE(d.ready_for("继续"));
  EXPECT_FALSE(d.missing());
  d.loaded = true;
  EXPECT_TRUE(d.missing()) << "the loader found no table";
  EXPECT_TRUE(lookup_words(d, "继续", 5).empty());

  d.gloss = GlossTable::from_text(kWords);
  EXPECT_FALSE(d.missing());
  EXPECT_TRUE(d.ready_for("继续"));
  EXPECT_TRUE(d.ready_for("a继")) << "an ideograph anywhere makes the query Chinese";
  EXPECT_FALSE(d.ready_for("continue"));
  EXPECT_TRUE(lookup_words(d, "continue", 5).empty());
  EXPECT_EQ(lookup_words(d, "继续", 5).size(), 4u);
  d.english_index.emplace(d.gloss->search_index());
  EXPECT_TRUE(d.ready_for("continue"));
  EXPECT_EQ(lookup_words(d, "continue", 5).size(), 2u);
}

TEST(WordLookup, LoaderTakesTheFirstGlossFileAndPublishesTheTableBeforeTheIndex) {
  ScratchFolder dir("word-lookup-loader");
  ScratchFolder cache("word-lookup-cache");
  testing::ScopedEnv own_cache("KOVRA_CACHE_DIR", platform::path_to_utf8(cache.path()));
  // A folder that happens to be called gloss.tsv is no word list: the next
  // folder's file is taken.
  platform::create_directories(dir / "models" / "gloss.tsv");
  platform::create_directories(dir / "program");
  dir.file("program/gloss.tsv", kWords);
  dir.file("program/wubi86.tsv", "xxwy\t继续\t100\n");

  LookupData data;
  std::vector<std::pair<WordLoadStep, std::size_t>> steps;
  bool index_with_table = false;
  load_word_data({{dir / "models", dir / "program"}, dir / "user"}, data, [&](WordLoadStep step, std::size_t n) {
    steps.emplace_back(step, n);
    std::lock_guard lock(data.mutex);
    if (step == WordLoadStep::Table) index_with_table = data.words.english_index.has_value();
  });
  EXPECT_EQ(steps, (std::vector<std::pair<WordLoadStep, std::size_t>>{{WordLoadStep::Table, 5},
                                                                      {WordLoadStep::EnglishIndex, 5}}));
  EXPECT_FALSE(index_with_table);
  ASSERT_TRUE(data.words.gloss);
  ASSERT_TRUE(data.words.weight_engine);
  EXPECT_EQ(data.words.weight_engine->table_weight("继续"), 100);
  EXPECT_TRUE(data.words.ready_for("continue"));

  // Nothing anywhere: one step, and the data says the list is missing.
  LookupData none;
  steps.clear();
  load_word_data({{dir / "nothing"}, dir / "user"}, none,
                 [&](WordLoadStep step, std::size_t n) { steps.emplace_back(step, n); });
  EXPECT_EQ(steps, (std::vector<std::pair<WordLoadStep, std::size_t>>{{WordLoadStep::Table, 0}}));
  EXPECT_TRUE(none.words.missing());
  EXPECT_TRUE(none.words.weight_engine);
}

}  // namespace
}  // namespace kovra
