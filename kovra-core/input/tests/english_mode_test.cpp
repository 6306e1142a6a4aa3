// English completion, address completion and next-word associations.
#include <gtest/gtest.h>

#include "kovra/input/processor.h"
#include "testing/scenario.h"

namespace kovra {
namespace {

using scenario::actions_text;

Processor english_mode() {
  Settings s;
  s.start_mode = StartMode::English;
  s.english_completion_enabled = true;
  Processor p = Processor::create(Engine(), s);
  // Learned words stand in for the word list (which loads in the background).
  for (const char* w : {"hello", "help", "helmet", "hero", "herb", "hex"}) p.english_user.record(w, 3.0, 900.0);
  return p;
}

// Types characters as keys; answers each key's actions ("pass" when it goes
// to the application) joined by " ‖ ".
std::string type(Processor& p, std::string_view chars, double at = 1000.0) {
  // Each call wraps the same processor in a fresh Harness, so all typing state lives in p and
  // consecutive calls continue one word until a space or other separator ends it.
  return scenario::Harness{p}.type(chars, at);
}

TEST(EnglishCompletion, SecondLetterShowsCompletions) {
  Processor p = english_mode();
  // The first letter alone shows no list. After the second, the five matches appear in
  // alphabetical order, all six words having equal scores, and the sixth match, hex, is not
  // listed.
  EXPECT_EQ(type(p, "he"), "C:h ‖ C:e | A:1.hello 2.helmet 3.help 4.herb 5.hero");
  EXPECT_EQ(type(p, "l"), "C:l | A:1.hello 2.helmet 3.help");
  // "help" now matches only itself, and with that one dropped the list is empty, so the panel is
  // hidden.
  EXPECT_EQ(type(p, "p"), "C:p | H");  // the typed word itself is not offered
}

TEST(EnglishCompletion, CapitalisedWordGetsCapitalisedCompletions) {
  Processor p = english_mode();
  // Matching ignores the capital; the list is capitalised to follow the typed word.
  EXPECT_EQ(type(p, "Hel"), "C:H ‖ C:e | A:1.Hello 2.Helmet 3.Help 4.Herb 5.Hero ‖ C:l | A:1.Hello 2.Helmet 3.Help");
}

TEST(EnglishCompletion, TabEscapeAndDigits) {
  using scenario::key;
  Processor p = english_mode();
  scenario::Harness h{p};
  EXPECT_EQ(h.step(key(Key::Kind::Tab), 1000.0), "pass");  // nothing shown
  type(p, "hel");
  // The first Escape only hides the shown list. The second has nothing to hide and goes to the
  // application.
  EXPECT_EQ(h.step(key(Key::Kind::Escape), 1001.0), "H");
  EXPECT_EQ(h.step(key(Key::Kind::Escape), 1001.1), "pass");
  type(p, " hel", 1002.0);
  // Tab commits only the untyped remainder of the first completion, "hello" after "hel".
  EXPECT_EQ(h.step(key(Key::Kind::Tab), 1003.0), "H | C:lo");
  // A digit above the completions shown goes to the application, and so
  // does 0; either ends the word.
  type(p, " hel", 1004.0);
  // "hel" shows three completions, so 4 is out of range.
  EXPECT_EQ(type(p, "4", 1005.0), "pass");
  EXPECT_TRUE(p.english.completions.empty());
  EXPECT_TRUE(p.english.word.empty());
  EXPECT_EQ(type(p, "0", 1005.1), "pass");
}

TEST(EnglishCompletion, PickCommitsTheRestAndLearnsItOnce) {
  Processor p = english_mode();
  type(p, "hel");
  double before = p.english_user.find("hello")->score;
  // Picking commits the rest of the word, adds 3.0 to its learned score and leaves the whole
  // picked word as the current word.
  EXPECT_EQ(type(p, "1"), "H | C:lo");
  EXPECT_DOUBLE_EQ(p.english_user.find("hello")->score, before + 3.0);
  EXPECT_EQ(p.english.word, "hello");
  // Typing on after the pick and finishing the word does not learn it again.
  p.finish_english_word(1001.0, true);
  EXPECT_DOUBLE_EQ(p.english_user.find("hello")->score, before + 3.0);
  // Tab takes the first completion.
  type(p, " ");
  p.english.typed.clear();
  type(p, "hex");
  // "hex" has no completion besides itself, so nothing is offered.
  EXPECT_TRUE(p.english.completions.empty());
}

TEST(EnglishCompletion, FinishedWordIsLearned) {
  Processor p = english_mode();
  type(p, "zebra");
  p.finish_english_word(1000.0, true);
  ASSERT_NE(p.english_user.find("zebra"), nullptr);
  // A word that was typed out and finished is recorded with 1.0, against the 3.0 a pick adds.
  EXPECT_DOUBLE_EQ(p.english_user.find("zebra")->score, 1.0);
  EXPECT_TRUE(p.english.word.empty());
}

TEST(EnglishCompletion, MailAddressCompletion) {
  Processor p = english_mode();
  type(p, "me");
  // "@" after a local part offers the same five mail domains in a fixed order.
  EXPECT_EQ(type(p, "@"), "C:@ | A:1.me@qq.com 2.me@163.com 3.me@gmail.com 4.me@126.com 5.me@outlook.com");
  EXPECT_EQ(type(p, "g"), "C:g | A:1.me@gmail.com");
  // After the pick the current word is only the letters after the last non-letter (see
  // trailing_letters), while typed keeps the whole address.
  EXPECT_EQ(type(p, "1"), "H | C:mail.com");
  EXPECT_EQ(p.english.word, "com");
  EXPECT_EQ(p.english.typed, "me@gmail.com");
}

// nullopt means no address completion applies; an empty list is never expected.
TEST(AddressCompletion, Table) {
  using L = std::vector<std::string>;
  struct Case {
    const char* typed;
    std::optional<L> want;
  };
  const Case cases[] = {
      {"a@", L{"a@qq.com", "a@163.com", "a@gmail.com", "a@126.com", "a@outlook.com"}},
      {"a@h", L{"a@hotmail.com"}},
      {"a@HO", L{"a@hotmail.com"}},
      {"a@qq.com", std::nullopt},  // a "." after the domain ends mail completion
      {"a@qq", L{"a@qq.com"}},
      {"a@qq.co", std::nullopt},
      {"a b@", std::nullopt},
      {"@", std::nullopt},
      {"www.", std::nullopt},
      {"www.example.",
       L{"www.example.com", "www.example.cn", "www.example.com.cn", "www.example.net", "www.example.org"}},
      {"www.example.c", L{"www.example.com", "www.example.cn", "www.example.com.cn"}},
      {"www.example.com", L{"www.example.com.cn"}},
      {"www.example.org", std::nullopt},
      {"https://a.", L{"https://a.com", "https://a.cn", "https://a.com.cn", "https://a.net", "https://a.org"}},
      {"http://www.", std::nullopt},
      {"hello.", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(address_completions(c.typed), c.want) << c.typed;
  }
  // A local part with a character outside letters, digits and ._-+ gets nothing.
  EXPECT_EQ(address_completions("a@gmail.com@"), std::nullopt);
  EXPECT_EQ(address_completions("a.b_c-d+e@q"), (std::optional<L>{L{"a.b_c-d+e@qq.com"}}));
}

TEST(EnglishCompletion, AdjustDropsTheWordAndCapitalises) {
  // The typed word is dropped even when it differs only in case, and with the flag set each
  // remaining item gets a capital first letter.
  EXPECT_EQ(english_adjust_completions({"Hello", "help"}, "hello", false), (std::vector<std::string>{"help"}));
  EXPECT_EQ(english_adjust_completions({"hello", "help"}, "He", true), (std::vector<std::string>{"Hello", "Help"}));
  EXPECT_EQ(trailing_letters("me@gmail.com"), "com");
  // "a1" ends in a digit, so it has no trailing letters.
  EXPECT_EQ(trailing_letters("a1"), "");
}

TEST(EnglishCompletion, OffWhenDisabled) {
  Processor p = english_mode();
  p.settings.english_completion_enabled = false;
  // With completion off, English mode tracks nothing: every key passes and no action is queued.
  EXPECT_EQ(type(p, "he"), "pass ‖ pass");
  EXPECT_TRUE(p.english.word.empty());
  EXPECT_TRUE(p.english.typed.empty());
  EXPECT_TRUE(p.take_actions().empty());
}

// 中→国 and 中→文 are learned twice each and 国→家 twice. 中→间 is learned once, which keeps it off the
// list.
Processor with_associations() {
  Settings s;
  s.associations = true;
  Processor p = Processor::create(Engine(), s);
  for (double t : {100.0, 200.0}) {
    p.engine.context.learn("中", "国", t);
    p.engine.context.learn("中", "文", t);
  }
  p.engine.context.learn("国", "家", 200.0);
  p.engine.context.learn("国", "家", 200.0);
  p.engine.context.learn("中", "间", 200.0);  // once: below the minimum
  return p;
}

TEST(Associations, ShownAfterACommitWithinTheWindow) {
  Processor p = with_associations();
  p.engine.history.push_back({"中", 1000.0});
  p.show_associations(1001.0);
  // 间 is missing because it was learned only once.
  EXPECT_EQ(actions_text(p.take_actions()), "A:1.国 2.文");
  p.composition.auto_commit = true;
  p.show_associations(1001.0);
  // With an automatic commit the list is marked "A!" and no_first is set.
  EXPECT_EQ(actions_text(p.take_actions()), "A!:1.国 2.文");
  EXPECT_TRUE(p.associations.no_first);
  // 8.5 seconds after the commit at 1000.0 is outside the window, so nothing is shown and the old
  // list is cleared.
  p.show_associations(1008.5);
  EXPECT_EQ(actions_text(p.take_actions()), "");
  EXPECT_TRUE(p.associations.words.empty());
}

TEST(Associations, PickCommitsCountsAndShowsTheNext) {
  Processor p = with_associations();
  p.engine.history.push_back({"中", 1000.0});
  p.show_associations(1001.0);
  p.take_actions();
  p.pick_association(0, 1002.0);
  // Picking 国 commits it, counts one commit in the stats, and shows the associations of 国 in turn.
  EXPECT_EQ(actions_text(p.take_actions()), "H | C:国 | A:1.家");
  EXPECT_EQ(p.stats.totals(std::nullopt, 1002.0).commits, 1);
  // Index 5 is past the one shown word, so nothing happens.
  p.pick_association(5, 1003.0);
  EXPECT_EQ(actions_text(p.take_actions()), "");
}

TEST(Associations, OffWithTheSettingOrInEnglishMode) {
  Processor p = with_associations();
  p.engine.history.push_back({"中", 1000.0});
  p.settings.associations = false;
  p.show_associations(1001.0);
  p.settings.associations = true;
  p.mode = Mode::English;
  p.show_associations(1001.0);
  // Neither call queues anything: the setting is checked, and so is the mode.
  EXPECT_EQ(actions_text(p.take_actions()), "");
}

}  // namespace
}  // namespace kovra
