// Committing a candidate: the phrase hint, the Pinyin segments and what a
// Pinyin commit teaches the learned words (and only with learning on).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kovra/base/platform.h"
#include "kovra/input/processor.h"
#include "testing/pinyin_fixture.h"
#include "testing/scenario.h"
#include "testing/scratch.h"

namespace kovra {
namespace {

using namespace scenario;

constexpr std::string_view kZhongGuo = "khkk 中\nlgyi 国\nkhlg 中国\nkh 中\nlg 国";

TEST(KeysCommit, PhraseHintAfterTwoFullCodes) {
  Processor p = processor_with(kZhongGuo);
  Harness h{p};
  h.type("khkk", 10.0);
  EXPECT_EQ(h.type("lgyi", 11.0),
            "M:l | P:1.国 ‖ M:lg | P:1.国 ‖ M:lgy | P:1.国 ‖ "
            "M:lgyi | H | E: | C:国 | I:中国 khlg");
  EXPECT_TRUE(p.hints.chars.empty());
  EXPECT_EQ(p.stats.days().begin()->second.phrase_hints, 1);

  // Shown once more after the pause, then never again.
  h.type("khkk", 20.0);
  EXPECT_TRUE(h.type("lgyi", 21.0).ends_with("C:国 | I:中国 khlg"));
  h.type("khkk", 30.0);
  EXPECT_TRUE(h.type("lgyi", 31.0).ends_with("C:国"));
  EXPECT_EQ(p.hints.shown.at("中国"), 2);
}

TEST(KeysCommit, NoPhraseHintWhenTheShortCodesSavedNothingOrTooSoon) {
  Processor p = processor_with(kZhongGuo);
  Harness h{p};
  // Two-letter codes and Space: 6 keys, the phrase code would need 4 + 3.
  h.type("kh ", 10.0);
  EXPECT_EQ(h.type("lg ", 11.0), "M:l | P:1.国 ‖ M:lg | P:1.国 ‖ H | E: | C:国");
  // More than 3 s between the characters: not one word being typed.
  h.type("khkk", 20.0);
  EXPECT_TRUE(h.type("lgyi", 24.0).ends_with("C:国"));
}

TEST(KeysCommit, PhraseHintNamesTheSelectionKeyOfALaterCandidate) {
  Processor p = processor_with("khkk 中\nlgyi 国\nkhlg 中华\nkhlg 中和\nkhlg 中国");
  Harness h{p};
  h.type("khkk", 10.0);
  EXPECT_TRUE(h.type("lgyi", 11.0).ends_with("C:国 | I:中国 khlg 3"));
}

TEST(KeysCommit, GlossFlashAfterACommit) {
  Processor p = processor_with("mm 山\nii 水");
  p.gloss_table = GlossTable::from_text("山\tmountain\tˈmaʊntən\t4\n水\twater\tˈwɔːtə\t2\n");
  set_switch(p, UserSwitch::Gloss, true);
  p.settings.gloss_flash_on_commit = true;
  Harness h{p};
  h.type("mm");
  EXPECT_EQ(h.step(key(" "), 2.0), "H | E: | C:山 | I:山 → mountain");
  h.type("ii", 3.0);
  EXPECT_EQ(h.step(key(" "), 4.0), "H | E: | C:水");  // below the minimum level
}

// A model whose learned words are written to `path`.
PinyinLm model_writing(const std::filesystem::path& path) {
  PinyinLm model = testing::fixture_model();
  model.set_user_words(PinyinUserWords::load(path));
  return model;
}

class KeysCommitPinyin : public ::testing::Test {
 protected:
  Processor pinyin_processor(Settings s = {}) {
    s.input_scheme = InputScheme::Pinyin;
    s.associations = true;
    Processor p = processor_with("", s);
    p.paths.pinyin_user = file();
    p.install_pinyin_model(model_writing(file()));
    p.engine.context.learn("你好", "我们", 1.0);
    p.engine.context.learn("你好", "我们", 1.0);
    return p;
  }
  std::filesystem::path file() const { return dir_ / "pinyin-user.tsv"; }
  testing::ScratchFolder scratch_{"keys-commit"};
  std::filesystem::path dir_ = scratch_.path();
};

TEST_F(KeysCommitPinyin, PartialPickThenTheRestCommitsTheSentence) {
  Processor p = pinyin_processor();
  Harness h{p};
  h.type("nihao");
  // 你 covers only ni: no commit, the rest is decoded after it.
  EXPECT_EQ(h.step(key("2"), 2.0), "M:你hao | P:1.好 2.号");
  ASSERT_EQ(p.composition.segments.size(), 1u);
  EXPECT_EQ(p.composition.code, "hao");
  EXPECT_EQ(h.step(key(" "), 3.0), "H | E: | C:你好");
  EXPECT_TRUE(p.composition.segments.empty());
  const auto& words = p.pinyin_lm->user_words().words();
  EXPECT_TRUE(words.contains("ni\t你"));
  EXPECT_TRUE(words.contains("ni'hao\t你好"));
  ASSERT_TRUE(p.pinyin_lm->user_words().flush());
  EXPECT_TRUE(std::filesystem::exists(file()));
  ASSERT_TRUE(p.engine.pinyin_context);
  EXPECT_EQ(p.engine.pinyin_context->word, "好");
  EXPECT_TRUE(p.associations.words.empty());  // none after a Pinyin commit
}

// A character that ends the composition after the shown page's first
// candidate covered only the front of the letters: the rest is committed by
// its own first candidate, and the character lands after all of it.
TEST_F(KeysCommitPinyin, PunctuationAfterAPartialFirstCandidateLandsAfterTheText) {
  Processor p = pinyin_processor();
  Harness h{p};
  h.type("nihao");
  ASSERT_EQ(p.composition.candidates.size(), 2u);
  ASSERT_EQ(p.composition.candidates[1].text, "你");
  p.composition.page_start = 1;  // as if paged to a page that starts with 你
  EXPECT_EQ(h.step(key(","), 3.0), "M:你hao | P:1.好 2.号 | H | E: | C:你好 | C:，");
  EXPECT_FALSE(p.composing());
  EXPECT_TRUE(p.composition.segments.empty());
  // Space after a partial pick still picks one segment and goes on composing.
  h.type("nihao", 4.0);
  h.step(key("2"), 5.0);
  EXPECT_EQ(h.step(key(" "), 6.0), "H | E: | C:你好");
}

TEST_F(KeysCommitPinyin, TopCandidateOfTheWholeInputTeachesNothing) {
  Processor p = pinyin_processor();
  Harness h{p};
  h.type("nihaowomen");
  EXPECT_EQ(h.step(key("1"), 3.0), "H | E: | C:你好我们");
  EXPECT_TRUE(p.pinyin_lm->user_words().words().empty());
  ASSERT_TRUE(p.pinyin_lm->user_words().flush());
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(KeysCommitPinyin, LaterCandidateTeachesTheWordAndThePairAfterTheContext) {
  Processor p = pinyin_processor();
  Harness h{p};
  h.type("women");
  h.step(key(" "), 2.0);  // 我们, now the context
  h.type("nihaowo", 3.0);
  ASSERT_GE(p.composition.candidates.size(), 3u);
  ASSERT_EQ(p.composition.candidates[2].text, "你");
  h.step(key("3"), 4.0);
  EXPECT_TRUE(p.pinyin_lm->user_words().words().contains("ni\t你"));
  EXPECT_TRUE(p.pinyin_lm->user_words().pair_cost("我们", "你").has_value());
}

TEST_F(KeysCommitPinyin, LearningOffLearnsAndWritesNothing) {
  Settings s;
  s.learn_frequency = false;
  Processor p = pinyin_processor(s);
  Harness h{p};
  h.type("nihao");
  h.step(key("2"), 2.0);
  EXPECT_EQ(h.step(key(" "), 3.0), "H | E: | C:你好");
  EXPECT_TRUE(p.pinyin_lm->user_words().words().empty());
  EXPECT_TRUE(p.pinyin_lm->user_words().pairs().empty());
  ASSERT_TRUE(p.pinyin_lm->user_words().flush());
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace kovra
