// Punctuation, full width, quotes and the automatic space of committed text.
#include <gtest/gtest.h>

#include "kovra/input/processor.h"
#include "testing/scenario.h"

namespace kovra {
namespace {

using scenario::actions_text;

// These are the modifier sets handed to punctuation_for. Shift matters because the table maps
// shifted keys such as ? and " separately.
const Mods kNone{};
const Mods kShift{.shift = true};

// Starts from an empty Engine, so only settings and caret state shape punctuation and spacing.
Processor fresh(Settings s = {}) { return Processor::create(Engine(), std::move(s)); }

// Types a character outside a code the way the character input does: its
// punctuation when there is one, else the character itself.
std::string type_punct(Processor& p, char32_t c, Mods mods = kNone) {
  // punctuation_for returns nullopt when the character stays as typed. In that case the
  // character's own UTF-8 is committed instead.
  auto text = p.punctuation_for(c, mods);
  if (!text) {
    text.emplace();
    utf8_append(*text, c);
  }
  // The third argument true is the flag that the end-chain test below shows dropping the last
  // commit record and the hints. Each call takes and renders the actions, so it returns only its
  // own commit.
  p.commit_text(*text, 1000.0, true);
  return actions_text(p.take_actions());
}

// Three shifted " give “ ” “. The single quote then starts with ‘ even though a double quote is
// open.
TEST(CommitText, ChineseDoubleQuotesAlternate) {
  Processor p = fresh();
  EXPECT_EQ(type_punct(p, U'"', kShift), "C:“");
  EXPECT_EQ(type_punct(p, U'"', kShift), "C:”");
  EXPECT_EQ(type_punct(p, U'"', kShift), "C:“");
  EXPECT_EQ(type_punct(p, U'\''), "C:‘");
  EXPECT_EQ(type_punct(p, U'\''), "C:’");
}

// Each case gets a fresh Processor, applies its setup to the caret or settings, and compares the
// result of punctuation_for. A want of nullopt means the character goes out as typed.
TEST(CommitText, PunctuationTable) {
  struct Case {
    const char* name;
    void (*setup)(Processor&);
    char32_t ch;
    Mods mods;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"question mark with Shift", [](Processor&) {}, U'?', kShift, "？"},
      {"caret gives two ellipses", [](Processor&) {}, U'^', kShift, "……"},
      {"underscore gives two dashes", [](Processor&) {}, U'_', kShift, "——"},
      {"Shift+letter stays as typed", [](Processor&) {}, U'A', kShift, std::nullopt},
      {"Shift+punctuation in a Latin run stays as typed", [](Processor& p) { p.caret.latin_run = true; }, U'?', kShift,
       std::nullopt},
      {"full stop after a digit stays ASCII", [](Processor& p) { p.caret.last_alnum = U'3'; }, U'.', kNone,
       std::nullopt},
      {"colon after a digit stays ASCII", [](Processor& p) { p.caret.last_alnum = U'3'; }, U':', kShift, std::nullopt},
      {"full stop after a digit with the setting off",
       [](Processor& p) {
         // After a digit, half_width_after_digits normally keeps "." ASCII, as in 3.5. Turning the
         // setting off gives 。 again.
         p.caret.last_alnum = U'3';
         p.settings.half_width_after_digits = false;
       },
       U'.', kNone, "。"},
      {"full stop after a letter", [](Processor& p) { p.caret.last_alnum = U'a'; }, U'.', kNone, "。"},
      {"slash as dunhao", [](Processor&) {}, U'/', kNone, "、"},
      {"slash full width",
       [](Processor& p) {
         // In the default case "/" becomes 、, so full width only reaches the slash once
         // slash_as_dunhao is off.
         p.settings.slash_as_dunhao = false;
         p.settings.full_width = true;
       },
       U'/', kNone, "／"},
      {"slash half width", [](Processor& p) { p.settings.slash_as_dunhao = false; }, U'/', kNone, std::nullopt},
      {"hash half width", [](Processor&) {}, U'#', kShift, std::nullopt},
      {"hash full width", [](Processor& p) { p.settings.full_width = true; }, U'#', kShift, "＃"},
      {"digit with halfWidthDigits", [](Processor& p) { p.settings.full_width = true; }, U'5', kNone, std::nullopt},
      {"digit full width",
       [](Processor& p) {
         // full_width alone leaves digits half width, as the case before shows. Only with
         // half_width_digits off does 5 become ５.
         p.settings.full_width = true;
         p.settings.half_width_digits = false;
       },
       U'5', kNone, "５"},
      {"space never widened", [](Processor& p) { p.settings.full_width = true; }, U' ', kNone, std::nullopt},
      {"punctuation off", [](Processor& p) { p.settings.chinese_punctuation_enabled = false; }, U',', kNone,
       std::nullopt},
  };
  for (const Case& c : cases) {
    Processor p = fresh();
    c.setup(p);
    EXPECT_EQ(p.punctuation_for(c.ch, c.mods), c.want) << c.name;
  }
}

// A space is inserted at each Han/Latin and Han/digit boundary in both directions (中 abc, abc 文, 文
// 2, 2 个). No space goes between the full-width comma and x.
TEST(CommitText, AutomaticSpaceBetweenHanAndLatin) {
  Processor p = fresh();
  p.commit_text("中", 1000.0, false);
  p.commit_text("abc", 1000.0, true);
  p.commit_text("文", 1000.0, false);
  p.commit_text("2", 1000.0, true);
  p.commit_text("个", 1000.0, false);
  p.commit_text("，", 1000.0, false);
  p.commit_text("x", 1000.0, false);
  EXPECT_EQ(actions_text(p.take_actions()), "C:中 | C: abc | C: 文 | C: 2 | C: 个 | C:， | C:x");

  // With both auto-space settings off, the same kind of sequence is joined without spaces.
  Settings off;
  off.auto_space_latin = false;
  off.auto_space_digits = false;
  Processor q = fresh(off);
  q.commit_text("中", 1000.0, false);
  q.commit_text("abc", 1000.0, true);
  q.commit_text("文", 1000.0, false);
  q.commit_text("2", 1000.0, false);
  EXPECT_EQ(actions_text(q.take_actions()), "C:中 | C:abc | C:文 | C:2");
}

TEST(CommitText, NoSpaceWhenNothingIsKnownBeforeTheCaret) {
  Processor p = fresh();
  p.commit_text("abc", 1000.0, false);
  EXPECT_EQ(actions_text(p.take_actions()), "C:abc");
  // The caret keeps the kind of the last committed character and the last letter or digit, here
  // 'c'. The after-digit punctuation rule reads that value.
  EXPECT_EQ(p.caret.last_kind, CharKind::Letter);
  EXPECT_EQ(p.caret.last_alnum, U'c');
}

// An empty commit still emits an action. It clears last_alnum but keeps last_kind as Digit, from
// the final 1 of "a1".
TEST(CommitText, EmptyCommitClearsLastAlnumAndKeepsKind) {
  Processor p = fresh();
  p.commit_text("a1", 1000.0, false);
  p.commit_text("", 1000.0, false);
  EXPECT_EQ(actions_text(p.take_actions()), "C:a1 | C:");
  EXPECT_FALSE(p.caret.last_alnum);
  EXPECT_EQ(p.caret.last_kind, CharKind::Digit);
}

TEST(CommitText, EnglishModeKeepsNoAlnum) {
  Settings s;
  s.start_mode = StartMode::English;
  Processor p = fresh(s);
  // In English mode last_alnum stays unset even though the kind is recorded.
  p.commit_text("a", 1000.0, false);
  EXPECT_FALSE(p.caret.last_alnum);
  EXPECT_EQ(p.caret.last_kind, CharKind::Letter);
}

TEST(CommitText, FullWidthHintShownOnce) {
  Settings s;
  s.full_width = true;
  Processor p = fresh(s);
  // The width hint follows the first full-width letter Ａ, not the full-width comma before it. The
  // later １ does not repeat the hint.
  p.commit_text("，", 1000.0, false);
  p.commit_text("Ａ", 1000.0, false);
  p.commit_text("１", 1000.0, false);
  EXPECT_EQ(actions_text(p.take_actions()), "C:， | C:Ａ | I:全角 · Shift+空格 切换 | C:１");
}

// last_commit and the hint characters survive a commit with the flag false. A commit with the flag
// true drops both.
TEST(CommitText, EndChainForgetsTheCommitAndHints) {
  Processor p = fresh();
  p.retraction.last_commit = LastCommit{"a", "工", 999.0, false};
  p.hints.chars = {HintChar{2, U'工', 999.0}};
  p.commit_text("x", 1000.0, false);
  EXPECT_TRUE(p.retraction.last_commit);
  p.commit_text("y", 1000.0, true);
  EXPECT_FALSE(p.retraction.last_commit);
  EXPECT_TRUE(p.hints.chars.empty());
}

}  // namespace
}  // namespace kovra
