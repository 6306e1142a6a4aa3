// The composition and the candidate panel: pages, hints and the gloss line.
#include <gtest/gtest.h>

#include "kovra/input/processor.h"
#include "testing/pinyin_fixture.h"
#include "testing/scenario.h"

namespace kovra {
namespace {

using scenario::actions_text;

Candidate cand(std::string text, std::optional<std::string> code, std::string_view source = kSourceWubi) {
  return Candidate{std::move(text), std::move(code), source, 0, false};
}

Processor with_candidates(std::size_t n, std::string code = "a") {
  Processor p = Processor::create(Engine(), Settings{});
  p.composition.code = std::move(code);
  for (std::size_t i = 0; i < n; ++i)
    p.composition.candidates.push_back(cand("c" + std::to_string(i + 1), std::nullopt));
  return p;
}

const Panel& shown_panel(const std::vector<Action>& actions) {
  for (const Action& a : actions)
    if (auto* s = std::get_if<ActionShowPanel>(&a)) return s->panel;
  static const Panel none;
  ADD_FAILURE() << "no ShowPanel in " << actions_text(actions);
  return none;
}

TEST(Panel, NothingComposedEndsTheComposition) {
  Processor p = with_candidates(0, "");
  p.show_panel(1000.0);
  EXPECT_EQ(actions_text(p.take_actions()), "H | E:");
}

TEST(Panel, CodeWithoutCandidatesShowsTheCodeAndNoPanel) {
  Processor p = with_candidates(0, "xyz");
  p.show_panel(1000.0);
  EXPECT_EQ(actions_text(p.take_actions()), "M:xyz | H");
}

TEST(Panel, PagesAndClamping) {
  struct Case {
    std::size_t n, start;
    std::uint64_t offset;
    std::size_t items;
    bool prev, next;
  };
  const Case cases[] = {
      {7, 5, 5, 2, true, false},     // the second of two pages
      {7, 0, 0, 5, false, true},     // the first page
      {12, 40, 10, 2, true, false},  // a stale start is clamped to the last page
      {5, 3, 0, 5, false, false},    // one page only
      {23, 15, 15, 5, true, true},
  };
  for (const Case& c : cases) {
    Processor p = with_candidates(c.n);
    p.composition.page_start = c.start;
    p.show_panel(1000.0);
    auto actions = p.take_actions();
    const Panel& panel = shown_panel(actions);
    EXPECT_EQ(panel.page_offset, c.offset) << c.n << "/" << c.start;
    EXPECT_EQ(panel.total, c.n);
    EXPECT_EQ(panel.items.size(), c.items) << c.n << "/" << c.start;
    EXPECT_EQ(panel.has_prev, c.prev) << c.n << "/" << c.start;
    EXPECT_EQ(panel.has_next, c.next) << c.n << "/" << c.start;
    EXPECT_EQ(p.composition.page_start, c.offset);
  }
  Processor p = with_candidates(7);
  p.composition.page_start = 5;
  p.show_panel(1000.0);
  EXPECT_EQ(actions_text(p.take_actions()), "M:a | P:1.c6 2.c7");
}

TEST(Panel, CodeHints) {
  EXPECT_EQ(code_hint(cand("工", "aaaa"), "aa"), "aa");
  EXPECT_EQ(code_hint(cand("工", "aa"), "aa"), std::nullopt);
  EXPECT_EQ(code_hint(cand("你", "wqiy", kSourceReverse), "zwq"), "wqiy");
  EXPECT_EQ(code_hint(cand("你", std::nullopt, kSourcePinyin), "ni"), std::nullopt);
  EXPECT_EQ(code_hint(cand("你", "", kSourceReverse), "z"), std::nullopt);

  Processor p = Processor::create(Engine(), Settings{});
  p.composition.code = "aa";
  p.composition.candidates = {cand("式", "aaaa"), cand("工", "aa")};
  p.show_panel(1000.0);
  EXPECT_EQ(scenario::actions_text(p.take_actions(), true), "M:aa | P:1.式~aa 2.工");
  p.settings.show_code_hints = false;
  p.show_panel(1000.0);
  EXPECT_FALSE(shown_panel(p.take_actions()).items[0].hint);
}

TEST(Panel, GlossLineOfTheFirstItem) {
  Processor p = Processor::create(Engine(), Settings{});
  p.gloss_table = GlossTable::from_text("山\tmountain\tˈmaʊntən\t4\n水\twater\tˈwɔːtə\t2\n");
  set_switch(p, UserSwitch::Gloss, true);
  p.composition.code = "mm";
  p.composition.candidates = {cand("山", "mmmm")};
  p.vocab.add("山", GlossEntry{"mountain", "", 4, ""}, 1.0);
  p.show_panel(1000.0);
  auto actions = p.take_actions();
  const Panel& panel = shown_panel(actions);
  ASSERT_TRUE(panel.gloss);
  EXPECT_EQ(*panel.gloss, (GlossLine{"mountain", "ˈmaʊntən", "六级", true}));
  ASSERT_TRUE(p.composition.page_gloss);
  EXPECT_EQ(p.composition.page_gloss->word, "山");

  p.settings.gloss_show_phonetic = false;
  p.show_panel(1000.0);
  EXPECT_EQ(shown_panel(p.take_actions()).gloss->phonetic, "");

  // Level 2 is below the default minimum level 3: no gloss, nothing kept.
  p.composition.candidates = {cand("水", "iiii")};
  p.show_panel(1000.0);
  EXPECT_FALSE(shown_panel(p.take_actions()).gloss);
  EXPECT_FALSE(p.composition.page_gloss);
}

TEST(Panel, PinyinCompositionShowsSegmentsThenSyllables) {
  Processor p = Processor::create(Engine(), Settings{});
  set_switch(p, UserSwitch::Pinyin, true);
  p.composition.segments = {PinyinSegment{"你", "ni", "ni", 1, "你"}};
  p.composition.code = "zhongguo";
  p.push_composition();  // no model installed: the letters as typed
  EXPECT_FALSE(p.pending_typed);
  p.pinyin_lm = testing::fixture_model();
  p.push_composition();
  EXPECT_EQ(actions_text(p.take_actions()), "M:你zhongguo | M:你zhong'guo");
  // What the user typed: the chosen text and the letters, without the
  // apostrophe the display put between the syllables.
  EXPECT_EQ(p.pending_typed, "你zhongguo");
  // A commit goes through the composition and ends it.
  p.push(ActionCommit{"你中国"});
  EXPECT_FALSE(p.pending_typed);
}

// An answer carries the typed form of the composition it leaves open only
// where the composition shows another form of it.
TEST(Panel, AnswersCarryTheTypedFormOfAPinyinComposition) {
  Settings pinyin;
  pinyin.input_scheme = InputScheme::Pinyin;
  Processor p = scenario::processor_with("", pinyin);
  p.install_pinyin_model(testing::fixture_model());
  double at = 1000.0;
  auto type = [&](std::string_view keys) {
    Output last;
    for (char c : keys) last = p.process(scenario::key(std::string(1, c)), at += 0.1);
    return last;
  };
  Output o = type("nihao");
  EXPECT_EQ(actions_text(o.actions).rfind("M:ni'hao", 0), 0u) << actions_text(o.actions);
  EXPECT_EQ(o.typed, "nihao");
  // The user's own apostrophe is part of what was typed: shown as typed.
  o = p.process(scenario::key(Key::Kind::Escape), at += 0.1);
  EXPECT_FALSE(o.typed);
  o = type("ni'hao");
  EXPECT_EQ(actions_text(o.actions).rfind("M:ni'hao", 0), 0u) << actions_text(o.actions);
  EXPECT_FALSE(o.typed);
  // An answer that commits leaves no composition open.
  (void)p.process(scenario::key(Key::Kind::Escape), at += 0.1);
  (void)type("nihao");
  o = p.process(scenario::key(" "), at += 0.1);
  EXPECT_NE(actions_text(o.actions).find("C:你好"), std::string::npos) << actions_text(o.actions);
  EXPECT_FALSE(o.typed);

  Processor wubi = scenario::processor_with("wq 你");
  o = wubi.process(scenario::key("w"), at += 0.1);
  EXPECT_EQ(actions_text(o.actions).rfind("M:w", 0), 0u) << actions_text(o.actions);
  EXPECT_FALSE(o.typed);
}

}  // namespace
}  // namespace kovra
