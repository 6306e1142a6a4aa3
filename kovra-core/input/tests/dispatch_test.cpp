// Key dispatch: the Ctrl shortcuts and their badges, the Shift+Space width
// switch with its undo, paging keys, Escape, Enter, Backspace and the
// Backspace retraction.
#include <gtest/gtest.h>

#include <string>

#include "kovra/input/processor.h"
#include "testing/pinyin_fixture.h"
#include "testing/scenario.h"

namespace kovra {
namespace {

using namespace scenario;

// Returns the newest day's counters, or a static default Counters when no day is recorded yet, so
// counters can be read before any key was counted.
const Counters& today(const Processor& p) {
  static const Counters none;
  return p.stats.days().empty() ? none : p.stats.days().rbegin()->second;
}

// Every status badge of a shortcut follows showModeIndicator; only the scheme
// switch is always shown.
TEST(KeysDispatch, ShortcutBadgesFollowTheIndicatorSetting) {
  // All shortcuts act on the same processor, so after one round punctuation is off and gloss,
  // traditional output, full width and Pinyin are on. Each indicator value starts a new processor,
  // so the toggles begin afresh.
  struct Case {
    Event event;
    std::string shown;
  };
  const Case cases[] = {
      {ctrl("."), "I:,."},       {ctrl_shift("E"), "I:英文 开"},
      {ctrl_shift("F"), "I:繁"}, {key(" ", Mods{.shift = true}), "I:全角"},
      {ctrl_shift("P"), "I:拼"},
  };
  for (bool indicator : {true, false}) {
    Settings s;
    s.show_mode_indicator = indicator;
    Processor p = processor_with("", s);
    for (const Case& c : cases) {
      // With the indicator off, every badge is suppressed except the scheme badge I:拼.
      const std::string expect = indicator || c.shown == "I:拼" ? c.shown : "";
      EXPECT_EQ(Harness{p}.step(c.event, 1.0), expect) << c.shown << " indicator " << indicator;
    }
    EXPECT_FALSE(p.settings.chinese_punctuation_enabled);
    EXPECT_TRUE(p.settings.show_gloss);
    EXPECT_TRUE(p.settings.traditional_output);
    EXPECT_TRUE(p.settings.full_width);
    EXPECT_EQ(p.settings.input_scheme, InputScheme::Pinyin);
  }
}

TEST(KeysDispatch, CtrlBKeepsTheGlossedWordInTheVocabularyBook) {
  Processor p = processor_with("mm 山\nmmm 水");
  p.gloss_table = GlossTable::from_text("山\tmountain\tˈmaʊntən\t4\n");
  set_switch(p, UserSwitch::Gloss, true);
  Harness h{p};
  // wants tells whether the processor would claim a key. With nothing composed it does not claim
  // Ctrl+B.
  EXPECT_FALSE(p.wants(ctrl("b"), 1.0));  // nothing composed
  h.type("mm");
  ASSERT_TRUE(p.composition.page_gloss);
  // A first Ctrl+B adds 山 and repaints the panel. The uppercase B that follows finds the word
  // already there.
  EXPECT_EQ(h.step(ctrl("b"), 2.0), "I:已加入生词本 | M:mm | P:1.山 2.水");
  EXPECT_TRUE(p.vocab.contains("山"));
  EXPECT_EQ(h.step(ctrl("B"), 2.1), "I:已在生词本 | M:mm | P:1.山 2.水");
  // With the gloss switched off by its shortcut no word is glossed.
  EXPECT_EQ(h.step(ctrl_shift("e"), 2.2), "I:英文 关 | M:mm | P:1.山 2.水");
  EXPECT_FALSE(p.wants(ctrl("b"), 2.3));
}

TEST(KeysDispatch, SchemeSwitchWhileComposingEndsTheComposition) {
  Settings s;
  s.show_mode_indicator = false;
  Processor p = processor_with("wo 我", s);
  Harness h{p};
  h.type("wo");
  // Switching scheme with "wo" composed hides and empties the composition before the badge. I:拼
  // and I:五 show even though the indicator setting is off.
  EXPECT_EQ(h.step(ctrl_shift("P"), 2.0), "H | E: | I:拼");
  EXPECT_TRUE(p.composition.code.empty());
  EXPECT_EQ(h.step(ctrl_shift("p"), 2.1), "I:五");
  // Setting the scheme that is already active emits nothing, while switching to Pinyin shows its
  // badge again.
  EXPECT_EQ(output_text(p.set_scheme(InputScheme::Wubi)), "");
  EXPECT_EQ(output_text(p.set_scheme(InputScheme::Pinyin)), "I:拼");
}

// Nine candidates: "=" shows the second page, 六 七 八 九, at page_start 5. Ctrl+3 demotes 八, the
// third shown item, so 九 moves up and 八 ends the list. The notice comes after the repaint.
TEST(KeysDispatch, CtrlDigitDemotesOnTheShownPage) {
  Processor p = processor_with("a 一\naa 二\nab 三\nac 四\nad 五\nae 六\naf 七\nag 八\nah 九");
  Harness h{p};
  h.type("a");
  h.step(key("="), 2.0);
  ASSERT_EQ(p.composition.page_start, 5u);
  EXPECT_EQ(h.step(ctrl("3"), 2.1), "M:a | P:1.六 2.七 3.九 4.八 | I:已后移");
  EXPECT_EQ(p.composition.candidates.back().text, "八");
  // Ctrl+5 names a slot past the four shown items and is eaten. Ctrl+7 exceeds the page size of
  // five and passes to the application.
  EXPECT_EQ(h.step(ctrl("5"), 2.2), "");      // nothing there, eaten
  EXPECT_EQ(h.step(ctrl("7"), 2.3), "pass");  // above the page size
  // Ctrl+Delete demotes 六, the page's first item. It lands behind 九 but still ahead of 八, which
  // was demoted earlier.
  EXPECT_EQ(h.step(ctrl(Key::Kind::Delete), 2.4), "M:a | P:1.七 2.九 3.六 4.八 | I:已后移");
}

TEST(KeysDispatch, UserWordIsRemovedByItsCode) {
  Processor p = processor_with("wo 我");
  p.engine.user_dict.add("我们", "wowo", PhraseSource::Manual, 1.0);
  Harness h{p};
  // The prefix "wow" lists the user word 我们 stored under "wowo". Ctrl+Backspace removes it from
  // user_dict, and with no candidate left the panel hides while the code stays.
  h.type("wow");
  ASSERT_FALSE(p.composition.candidates.empty());
  ASSERT_EQ(p.composition.candidates.front().text, "我们");
  EXPECT_EQ(h.step(ctrl(Key::Kind::Backspace), 2.0), "M:wow | H | I:已删除");
  EXPECT_FALSE(p.engine.user_dict.find("我们"));
}

// In Pinyin the letters are no Wubi code: nothing is demoted under them and
// the decoder's candidates stay the decoder's.
TEST(KeysDispatch, PinyinDeleteShortcutKeepsDecoderCandidates) {
  Settings s;
  s.input_scheme = InputScheme::Pinyin;
  Processor p = processor_with("wq 你", s);
  p.install_pinyin_model(testing::fixture_model());
  Harness h{p};
  h.type("nihao");
  const std::vector<Candidate> before_edit = p.composition.candidates;
  ASSERT_FALSE(before_edit.empty());
  // In Pinyin, Ctrl+1 yields no action, leaves the decoder's list unchanged and records no
  // demotion.
  EXPECT_EQ(h.step(ctrl("1"), 2.0), "");
  EXPECT_EQ(p.composition.candidates, before_edit);
  EXPECT_TRUE(p.engine.user_dict.demotions().empty());
}

// A look-up code ("z" and Pinyin) lists words that nothing demoted under it
// ever moves: the shortcut claims nothing and changes nothing.
TEST(KeysDispatch, DeleteShortcutOnALookupCodeDoesNothing) {
  Processor p = processor_with("rqyy 找\nvbg 好");
  Engine& e = p.engine;
  // These rows make "zhao" a lookup code. Ctrl+1 there leaves the list, the demotions, the user
  // dictionary's dirty flag and freq_dirty untouched, so nothing waits to be saved.
  e.pinyin = testing::table_from_rows({{"zhao", "找", 9, 0}, {"hao", "好", 9, 0}}, 24);
  Harness h{p};
  h.type("zhao");
  const std::vector<Candidate> before_edit = p.composition.candidates;
  ASSERT_FALSE(before_edit.empty());
  EXPECT_EQ(h.step(ctrl("1"), 2.0), "");
  EXPECT_EQ(p.composition.candidates, before_edit);
  EXPECT_TRUE(e.user_dict.demotions().empty());
  EXPECT_FALSE(e.user_dict.is_dirty());
  EXPECT_FALSE(e.freq_dirty);
}

TEST(KeysDispatch, WidthSwitchAndItsUndo) {
  Processor p = processor_with("");
  Harness h{p};
  EXPECT_EQ(h.step(key(" ", Mods{.shift = true}), 1.0), "I:全角");
  EXPECT_TRUE(p.settings.full_width);
  // 0.3 s after the switch, a shifted capital is claimed because it can undo the width change.
  EXPECT_TRUE(p.wants(shift_key("A"), 1.3));
  // Shift still held from Shift+Space: a space and a capital were meant.
  EXPECT_EQ(h.step(shift_key("A"), 1.3), "C:  | C:A");
  EXPECT_FALSE(p.settings.full_width);
  // The caret moved away from the capital; switched again, then a capital too
  // late for the undo.
  EXPECT_EQ(h.step(key(Key::Kind::Left), 1.9), "pass");
  EXPECT_EQ(h.step(key(" ", Mods{.shift = true}), 2.0), "I:全角");
  EXPECT_FALSE(p.wants(shift_key("A"), 2.7));
  // 0.7 s after the second switch the capital is no longer claimed and passes, and full width
  // stays on.
  EXPECT_EQ(h.step(shift_key("A"), 2.7), "pass");
  EXPECT_TRUE(p.settings.full_width);
}

TEST(KeysDispatch, PagingKeys) {
  std::string rows;
  const char* texts[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十", "百", "千",
                         "万", "亿", "甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬"};
  // 23 candidates make pages starting at 0, 5, 10, 15 and 20. PageUp on the first page is eaten.
  for (int i = 0; i < 23; ++i) rows += std::string("a") + char('a' + i) + " " + texts[i] + "\n";
  Processor p = processor_with(rows);
  Harness h{p};
  h.type("a");
  ASSERT_EQ(p.composition.candidates.size(), 23u);
  EXPECT_EQ(h.step(key(Key::Kind::PageUp), 2.0), "");
  p.composition.page_start = 15;
  EXPECT_EQ(h.step(key(Key::Kind::PageDown), 2.1), "M:a | P:1.庚 2.辛 3.壬");
  EXPECT_EQ(p.composition.page_start, 20u);
  // On the last page, Down and Home are eaten without moving. Left then steps back from 20 to 15
  // (乙 to 己). With nothing composed, Home passes.
  EXPECT_EQ(h.step(key(Key::Kind::Down), 2.2), "");
  EXPECT_EQ(h.step(key(Key::Kind::Home), 2.3), "");
  EXPECT_EQ(h.step(key(Key::Kind::Left), 2.4), "M:a | P:1.乙 2.丙 3.丁 4.戊 5.己");
  h.step(key(Key::Kind::Escape), 2.5);
  EXPECT_EQ(h.step(key(Key::Kind::Home), 2.6), "pass");
}

TEST(KeysDispatch, EscapeWithAssociationsAndTabs) {
  Processor p = processor_with("wo 我");
  Harness h{p};
  p.associations.words = {"们", "的"};
  // Pending association words alone make Escape claimed. Escape hides them and clears the list.
  EXPECT_TRUE(p.wants(key(Key::Kind::Escape), 1.0));
  EXPECT_EQ(h.step(key(Key::Kind::Escape), 1.0), "H");
  EXPECT_TRUE(p.associations.words.empty());
  h.type("wo", 2.0);
  // Tab while composing passes to the application and keeps the code "wo".
  EXPECT_EQ(h.step(key(Key::Kind::Tab), 3.0), "pass");
  EXPECT_EQ(p.composition.code, "wo");
}

TEST(KeysDispatch, EnterCommitsOrDropsTheRawCode) {
  Settings s;
  s.input_scheme = InputScheme::Pinyin;
  Processor p = processor_with("", s);
  Harness h{p};
  h.type("nihao");
  EXPECT_EQ(h.step(key(Key::Kind::Enter), 2.0), "H | E: | C:nihao");
  // By default Enter commits the raw letters. With ClearCode it only hides and clears, and Enter
  // with nothing composed passes.
  s.enter_action = EnterAction::ClearCode;
  p.apply_settings(s);
  h.type("nihao", 3.0);
  EXPECT_EQ(h.step(key(Key::Kind::Enter), 4.0), "H | E:");
  EXPECT_EQ(h.step(key(Key::Kind::Enter), 4.1), "pass");
}

TEST(KeysDispatch, PinyinBackspaceTakesBackAChosenSegment) {
  Settings s;
  s.input_scheme = InputScheme::Pinyin;
  Processor p = processor_with("", s);
  p.composition.segments = {PinyinSegment{"你", "ni", "ni", 0, "你"}};
  p.composition.code = "h";
  Harness h{p};
  // Deleting "h" empties the pending code, so the chosen segment 你 is undone and its letters "ni"
  // become the code. The next Backspace removes i, and both count as code backspaces.
  EXPECT_EQ(h.step(key(Key::Kind::Backspace), 1.0), "M:ni | H");
  EXPECT_EQ(p.composition.code, "ni");
  EXPECT_TRUE(p.composition.segments.empty());
  EXPECT_EQ(h.step(key(Key::Kind::Backspace), 1.1), "M:n | H");
  EXPECT_EQ(today(p).code_backspaces, 2);
}

TEST(KeysDispatch, BackspaceRetractionCounters) {
  Processor p = processor_with("wqvb 你好\nwq 你");
  Harness h{p};
  h.type("wqvb", 10.0);  // automatic commit at 10.3
  // The fourth key at 10.3 commits automatically. The Backspace 2 s later passes to the
  // application to delete text, and it counts as a retraction of an automatic commit.
  EXPECT_EQ(h.step(key(Key::Kind::Backspace), 12.3), "pass");
  EXPECT_EQ(today(p).retractions, 1);
  EXPECT_EQ(today(p).retract_auto, 1);
  EXPECT_EQ(today(p).commit_backspaces, 1);
  h.step(key(Key::Kind::Backspace), 13.3);
  EXPECT_EQ(today(p).commit_backspaces, 2);
  // Only two committed characters exist, so this third Backspace raises backspaces to 3 but not
  // commit_backspaces.
  h.step(key(Key::Kind::Backspace), 14.3);  // both characters are gone
  EXPECT_EQ(today(p).commit_backspaces, 2);
  EXPECT_EQ(today(p).retractions, 1);
  EXPECT_EQ(today(p).backspaces, 3);

  // Retyped under another code within 15 s: a re-type.
  h.type("wq", 15.0);
  h.step(key(" "), 15.5);
  EXPECT_EQ(today(p).retract_retypes, 1);

  // Re-picked under the same code: the retracted choice is forgotten.
  Processor q = processor_with("abc 甲\nabc 乙");
  Harness g{q};
  // Space records 甲 in user_freq under "abc". After the Backspace, picking 乙 under the same code
  // counts a re-pick and drops 甲 from user_freq.
  g.type("abc", 1.0);
  g.step(key(" "), 1.5);
  ASSERT_TRUE(q.engine.user_freq.contains("abc"));
  ASSERT_TRUE(q.engine.user_freq.at("abc").contains("甲"));
  g.step(key(Key::Kind::Backspace), 2.0);
  g.type("abc", 3.0);
  g.step(key("2"), 3.5);
  EXPECT_EQ(today(q).retract_repicks, 1);
  EXPECT_FALSE(q.engine.user_freq.at("abc").contains("甲"));
  // After 15 s neither is counted.
  g.step(key(Key::Kind::Backspace), 3.6);
  // The recommit comes 26.9 s after the retraction at 3.6, beyond 15 s, so neither counter rises.
  g.type("abc", 30.0);
  g.step(key(" "), 30.5);
  EXPECT_EQ(today(q).retract_repicks, 1);
  EXPECT_EQ(today(q).retract_retypes, 0);
}

}  // namespace
}  // namespace kovra
