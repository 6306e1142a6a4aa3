// Character input: the Wubi main road, the fifth-letter rule, code limits,
// selection and paging characters, capitals and the automatic space.
#include <gtest/gtest.h>

#include <string>

#include "kovra/input/processor.h"
#include "testing/scenario.h"

namespace kovra {
namespace {

using namespace scenario;

// The Harness steps each key at its timestamp and compares the rendered actions. The only
// candidate of "wqvb" commits on the fourth letter without Space, and the retraction record keeps
// that commit's code and its automatic flag.
TEST(KeysInput, FourLettersOfAUniqueCodeCommitOnTheFourthKey) {
  Processor p = processor_with("wqvb 你好");
  Harness h{p};
  h.run({
      {1.0, key("w"), "M:w | P:1.你好"},
      {1.1, key("q"), "M:wq | P:1.你好"},
      {1.2, key("v"), "M:wqv | P:1.你好"},
      {1.3, key("b"), "M:wqvb | H | E: | C:你好"},
  });
  EXPECT_TRUE(p.composition.code.empty());
  ASSERT_TRUE(p.retraction.last_commit);
  EXPECT_TRUE(p.retraction.last_commit->automatic);
  EXPECT_EQ(p.retraction.last_commit->code, "wqvb");
}

// All four rows start with "g", so "g" lists four candidates and "gg" narrows them to three. Digit
// 2 on that shorter list picks 三, its second item, not 王.
TEST(KeysInput, SpaceDigitAndEnterEscapeBackspaceOnTheMainRoad) {
  Processor p = processor_with("g 一\ngg 王\nggg 三\nggll 五");
  Harness h{p};
  h.run({
      {1.0, key("g"), "M:g | P:1.一 2.王 3.三 4.五"},
      {1.1, key(" "), "H | E: | C:一"},
      {1.2, key("g"), "M:g | P:1.一 2.王 3.三 4.五"},
      {1.3, key("g"), "M:gg | P:1.王 2.三 3.五"},
      {1.4, key("2"), "H | E: | C:三"},
      {1.5, key("g"), "M:g | P:1.一 2.王 3.三 4.五"},
      {1.6, key("g"), "M:gg | P:1.王 2.三 3.五"},
      {1.7, key(Key::Kind::Backspace), "M:g | P:1.一 2.王 3.三 4.五"},
      {1.8, key(Key::Kind::Backspace), "H | E:"},
      {1.9, key("g"), "M:g | P:1.一 2.王 3.三 4.五"},
      {2.0, key(Key::Kind::Escape), "H | E:"},
      {2.1, key(Key::Kind::Escape), "pass"},
      {2.2, key("g"), "M:g | P:1.一 2.王 3.三 4.五"},
      {2.3, key(Key::Kind::Enter), "H | E: | C:g"},
  });
  // The second Escape, with no code left, passes to the application and counts nothing. Enter's
  // raw commit of "g" is not an abandon either.
  const Counters& day = p.stats.days().begin()->second;
  EXPECT_EQ(day.code_abandons, 2);  // the Backspace that emptied the code, the Escape
}

// auto_commit_unique_code is off, so "abcd" stays composed with its one candidate and the fifth
// letter decides. Here it commits 甲 automatically and starts a new code with f, which lists 土.
TEST(KeysInput, FifthLetterCommitsTheFirstCandidateOrIsEaten) {
  Settings s;
  s.auto_commit_unique_code = false;
  {
    Processor p = processor_with("abcd 甲\nf 土", s);
    Harness h{p};
    h.type("abcd");
    EXPECT_EQ(h.step(key("f"), 2.0), "H | E: | C:甲 | M:f | P:1.土");
    EXPECT_EQ(p.composition.code, "f");
    ASSERT_TRUE(p.retraction.last_commit);
    EXPECT_TRUE(p.retraction.last_commit->automatic);
  }
  // With commit_top_on_fifth_letter off, a fifth letter on a Wubi code is eaten: there is no
  // action, and the code and its single candidate stay as they were.
  s.commit_top_on_fifth_letter = false;
  {
    Processor p = processor_with("abcd 甲\nf 土", s);
    Harness h{p};
    h.type("abcd");
    EXPECT_EQ(h.step(key("f"), 2.0), "");
    EXPECT_EQ(p.composition.code, "abcd");
    ASSERT_EQ(p.composition.candidates.size(), 1u);
  }
}

// A code beginning with z is a reverse lookup, so it grows past four letters. The 30 further a's
// stop at 24 letters in all, and each key past that limit yields no action.
TEST(KeysInput, ReverseLookupCodesGrowPastFourLettersUpToTheLimit) {
  Processor p = processor_with("abcd 甲");
  Harness h{p};
  h.type("zabcd");
  EXPECT_EQ(p.composition.code, "zabcd");
  h.type(std::string(30, 'a'), 2.0);
  EXPECT_EQ(p.composition.code.size(), 24u);
  EXPECT_EQ(h.step(key("a"), 9.0), "");  // eaten and dropped
}

// In the Pinyin scheme, even with an empty Engine, the code takes 80 letters. The 81st key yields
// no action and leaves the length at 80.
TEST(KeysInput, PinyinCodeStopsAtEightyLetters) {
  Settings s;
  s.input_scheme = InputScheme::Pinyin;
  Processor p = Processor::create(Engine(), s);
  Harness h{p};
  h.type(std::string(80, 'a'));
  EXPECT_EQ(p.composition.code.size(), 80u);
  EXPECT_EQ(h.step(key("a"), 50.0), "");
  EXPECT_EQ(p.composition.code.size(), 80u);
}

// Seven candidates under "a", on pages of five.
constexpr std::string_view kSeven = "a 一\naa 二\nab 三\nac 四\nad 五\nae 六\naf 七";

// Digit 6 on a five-item page names no candidate, so the page's first, 一, is committed. The digit
// follows with an automatic space because it comes after Han text.
TEST(KeysInput, DigitBeyondThePageCommitsThePageFirstThenTheDigit) {
  Processor p = processor_with(kSeven);
  Harness h{p};
  h.type("a");
  EXPECT_EQ(h.step(key("6"), 2.0), "H | E: | C:一 | C: 6");
}

// With page_with_comma_period on, period shows the second page (六 七) and comma returns to the
// first. A comma on the first page is eaten. With the setting off, comma commits the first
// candidate and then the full-width comma.
TEST(KeysInput, CommaPagesOrCommitsThenPunctuates) {
  Settings s;
  s.page_with_comma_period = true;
  {
    Processor p = processor_with(kSeven, s);
    Harness h{p};
    h.type("a");
    EXPECT_EQ(h.step(key("."), 2.0), "M:a | P:1.六 2.七");
    EXPECT_EQ(h.step(key(","), 2.1), "M:a | P:1.一 2.二 3.三 4.四 5.五");
    EXPECT_EQ(h.step(key(","), 2.2), "");
  }
  s.page_with_comma_period = false;
  {
    Processor p = processor_with(kSeven, s);
    Harness h{p};
    h.type("a");
    EXPECT_EQ(h.step(key(","), 2.0), "H | E: | C:一 | C:，");
  }
}

// semicolon_quote_select makes ; and ' pick the second and third items. After "=" the page shows 六
// 七, so digit 2 commits 七, the seventh item overall.
TEST(KeysInput, SelectionKeysOnTheShownPage) {
  Settings s;
  s.semicolon_quote_select = true;
  Processor p = processor_with(kSeven, s);
  Harness h{p};
  h.type("a");
  h.step(key("="), 2.0);  // second page: 六 七
  EXPECT_EQ(h.step(key("2"), 2.1), "H | E: | C:七");
  h.type("a", 3.0);
  EXPECT_EQ(h.step(key(";"), 3.5), "H | E: | C:二");
  h.type("a", 4.0);
  EXPECT_EQ(h.step(key("'"), 4.5), "H | E: | C:三");
  // A digit naming no item on a short last page commits the page's first.
  h.type("a", 5.0);
  // "]" jumps to the last page, which holds two items, so digit 4 falls back to that page's first,
  // 六, followed by the spaced digit.
  h.step(key("]"), 5.1);
  EXPECT_EQ(h.step(key("4"), 5.2), "H | E: | C:六 | C: 4");
}

TEST(KeysInput, CapitalsAndTheAutomaticSpace) {
  Processor p = processor_with("g 一");
  Harness h{p};
  // After Han text a capital typed to the application gets its space.
  h.step(before(U'中'), 1.0);
  EXPECT_EQ(h.step(shift_key("A"), 1.1), "C: A");
  // A capital while composing commits the raw code, then the capital; the
  // mode stays Chinese and a Latin run begins.
  h.type("g", 2.0);
  // Under the default pending-code handling the capital commits the letters "g" as typed, not the
  // candidate 一.
  EXPECT_EQ(h.step(shift_key("B"), 2.5), "H | E: | C:g | C:B");
  EXPECT_EQ(p.mode, Mode::Chinese);
  EXPECT_TRUE(p.caret.latin_run);
  // With keepComposing the capital ends the code like punctuation does.
  Settings s;
  s.pending_code_on_switch = PendingCodeOnSwitch::KeepComposing;
  p.apply_settings(s);
  h.step(blur(), 3.0);
  h.type("g", 3.1);
  // With KeepComposing, the capital commits the top candidate 一, and the capital follows with a
  // space because it comes after Han text.
  EXPECT_EQ(h.step(shift_key("C"), 3.5), "H | E: | C:一 | C: C");
}

TEST(KeysInput, PunctuationOutsideACode) {
  Settings s;
  s.input_scheme = InputScheme::Pinyin;
  Processor p = Processor::create(Engine(), s);
  Harness h{p};
  // The apostrophe alternates between opening and closing single quotes, and comma turns full
  // width. # has no Chinese form and passes. With chinese_punctuation_enabled off, the apostrophe
  // passes too.
  EXPECT_EQ(h.step(key("'"), 1.0), "C:‘");
  EXPECT_EQ(h.step(key("'"), 1.1), "C:’");
  EXPECT_EQ(h.step(key(","), 1.2), "C:，");
  EXPECT_EQ(h.step(key("#"), 1.3), "pass");
  s.chinese_punctuation_enabled = false;
  p.apply_settings(s);
  EXPECT_EQ(h.step(key("'"), 1.4), "pass");
}

}  // namespace
}  // namespace kovra
