// The user's switches: a key records when it chose each one, a choice made
// elsewhere is taken unless a newer one is held, as no key would be, and it
// waits for the word being typed to end.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "kovra/input/processor.h"
#include "testing/pinyin_fixture.h"
#include "testing/scenario.h"

namespace kovra {
namespace {

using namespace scenario;

// Two words under wqvb keep its code open for a fifth letter.
constexpr std::string_view kTable = "a 工\nwq 你\nwqvb 你好\nwqvb 您好\n";

// Wubi from the table, Pinyin from the small model.
Processor both_schemes() {
  Processor p = processor_with(kTable);
  p.install_pinyin_model(testing::fixture_model());
  return p;
}

// Types each character as a key (\x1b as Escape, \n as Enter, \b as
// Backspace, | as a focus change) and answers what the keys committed.
std::string type(Processor& p, std::string_view keys, double at) {
  std::string committed;
  for (char c : keys) {
    const Event ev = c == '\x1b' ? key(Key::Kind::Escape)
                     : c == '\n' ? key(Key::Kind::Enter)
                     : c == '\b' ? key(Key::Kind::Backspace)
                     : c == '|'  ? blur()
                                 : key(std::string(1, c));
    const Output out = p.process(ev, at);
    for (const Action& a : out.actions)
      if (const auto* commit = std::get_if<ActionCommit>(&a)) committed += commit->text;
  }
  return committed;
}

// Each row kept in the settings sets the record's member that settings.json
// keeps under the row's key, and no other; the mode is kept nowhere.
TEST(KeysSwitches, EachSwitchIsOneKeyOfTheSettingsFile) {
  const json::Value defaults = Settings{}.to_json_value();
  for (const SwitchRow& row : kSwitchRows) {
    EXPECT_EQ(row.kept_in_settings(), row.in != nullptr && row.set != nullptr) << row.name;
    if (!row.kept_in_settings()) {
      EXPECT_EQ(row.id, UserSwitch::Chinese);
      continue;
    }
    Settings s;
    row.set(s, !row.in(s));
    const json::Value set = s.to_json_value();
    std::vector<std::string> changed;
    for (const auto& [key, value] : *set.as_object())
      if (!(*defaults.find(key) == value)) changed.push_back(key);
    EXPECT_EQ(changed, std::vector<std::string>{std::string(row.settings_key)}) << row.name;
  }
}

// Each switch's key records its own time and no other's; a key that
// switches nothing records nothing.
TEST(KeysSwitches, KeysRecordWhenTheyChose) {
  struct Case {
    const char* name;
    Event event;
    UserSwitch flipped;
  };
  const Case cases[] = {
      {"Shift tap", shift_up(), UserSwitch::Chinese},
      {"Ctrl+Shift+P", ctrl_shift("P"), UserSwitch::Pinyin},
      {"Ctrl+Shift+F", ctrl_shift("F"), UserSwitch::Traditional},
      {"Ctrl+.", ctrl("."), UserSwitch::Punctuation},
      {"Shift+Space", shift_key(" "), UserSwitch::FullWidth},
      {"Ctrl+Shift+E", ctrl_shift("E"), UserSwitch::Gloss},
  };
  for (const Case& k : cases) {
    Processor p = processor_with(kTable);
    const SwitchValues before = p.switch_values();
    (void)p.process(key("a"), 5.0);
    (void)p.process(key(Key::Kind::Escape), 5.5);
    (void)p.process(k.event, 10.0);
    for (UserSwitch s : kAllUserSwitches) {
      const bool flipped = s == k.flipped;
      EXPECT_EQ(p.switch_value(s), before[index_of(s)] != flipped) << k.name << ": " << user_switch_name(s);
      EXPECT_EQ(p.choice(s), (Choice{p.switch_value(s), flipped ? 10.0 : kLongAgo}))
          << k.name << ": " << user_switch_name(s);
    }
  }
  Processor p = processor_with(kTable);
  (void)p.toggle_mode(7.0);
  EXPECT_EQ(p.choice(UserSwitch::Chinese), (Choice{false, 7.0}));
}

// One rule: a choice is taken only when it was made later than the one
// held, whatever its value. So a key that ran late does nothing, and a key
// run twice (by the processor that gave up on it and by the one that ran it
// late, the home carrying the first one's choice to the second) switches
// once.
TEST(KeysSwitches, ChoiceTakenOnlyWhenLater) {
  Processor p = processor_with(kTable);
  (void)p.process(ctrl_shift("P"), 10.0);  // Pinyin, chosen at 10
  EXPECT_FALSE(p.take_choice(UserSwitch::Pinyin, {false, 9.0}));
  EXPECT_FALSE(p.take_choice(UserSwitch::Pinyin, {false, 10.0}));
  EXPECT_TRUE(p.switch_value(UserSwitch::Pinyin));
  EXPECT_TRUE(p.take_choice(UserSwitch::Pinyin, {false, 11.0}));
  EXPECT_FALSE(p.switch_value(UserSwitch::Pinyin));
  // Ctrl+Shift+P pressed at 10.5, run after the choice of 11: that stands.
  Harness h{p};
  EXPECT_EQ(h.step(ctrl_shift("P"), 10.5), "");
  EXPECT_EQ(p.choice(UserSwitch::Pinyin), (Choice{false, 11.0}));
  // The same key at 12 run here after another processor ran it and the
  // choice came over: once.
  Processor other = processor_with(kTable);
  (void)other.process(ctrl_shift("P"), 12.0);
  EXPECT_TRUE(p.take_choice(UserSwitch::Pinyin, other.choice(UserSwitch::Pinyin)));
  EXPECT_EQ(h.step(ctrl_shift("P"), 12.0), "");
  EXPECT_EQ(p.choice(UserSwitch::Pinyin), (Choice{true, 12.0}));
  // A clock before 1970 or no time at all still orders before a real one.
  EXPECT_LT(choice_tick(kLongAgo), choice_tick(-1.0));
  EXPECT_LT(choice_tick(std::numeric_limits<double>::quiet_NaN()), choice_tick(0.0));
  EXPECT_EQ(choice_tick(1765000000.123456), 1765000000123456);
  EXPECT_FALSE(Choice{}.chosen());
  EXPECT_TRUE((Choice{false, 0.0}.later_than(Choice{})));
}

// A mode or scheme chosen elsewhere while a word is being typed: the word
// ends in the mode and scheme it was begun in, however it ends, and the
// choice holds from the next word on, also when the key that ends the word
// begins the next (the fifth Wubi letter). Meanwhile the processor tells
// the user's choice apart from what the word is typed in.
TEST(KeysSwitches, ChoiceMadeElsewhereWaitsForTheWord) {
  struct Case {
    const char* name;
    bool pinyin;            // the scheme the word is begun in
    const char* begun;      // its first keys
    UserSwitch chosen;      // then chosen elsewhere, to the other value
    const char* rest;       // the keys that end it
    const char* word;       // what they commit
    const char* next;       // the next keys
    const char* next_word;  // what they commit
  };
  const Case cases[] = {
      {"Wubi word, Pinyin chosen, Space", false, "w", UserSwitch::Pinyin, "qvb ", "你好", "nihao ", "你好"},
      {"Wubi word ended by Escape", false, "wq", UserSwitch::Pinyin, "\x1b", "", "nihao ", "你好"},
      // Han text after Latin letters is spaced from them.
      {"Wubi word ended by Enter", false, "wq", UserSwitch::Pinyin, "\n", "wq", "nihao ", " 你好"},
      {"Wubi word ended by a digit", false, "wq", UserSwitch::Pinyin, "1", "你", "nihao ", "你好"},
      {"Wubi word ended by Backspace", false, "w", UserSwitch::Pinyin, "\b", "", "nihao ", "你好"},
      {"Wubi word ended by a focus change", false, "wq", UserSwitch::Pinyin, "|", "", "nihao ", "你好"},
      {"the fifth Wubi letter begins the next word", false, "wqvb", UserSwitch::Pinyin, "n", "你好", "ihao ", "你好"},
      {"Pinyin word, Wubi chosen", true, "ni", UserSwitch::Pinyin, "hao ", "你好", "wqvb ", "你好"},
      {"Pinyin word ended by Enter", true, "ni", UserSwitch::Pinyin, "\n", "ni", "wqvb ", " 你好"},
      // English spaces a letter from the Han text before it.
      {"Wubi word, English chosen", false, "w", UserSwitch::Chinese, "qvb ", "你好", "hi", " h"},
      {"Pinyin word, English chosen", true, "ni", UserSwitch::Chinese, "hao ", "你好", "hi", " h"},
      {"the fifth Wubi letter, English chosen", false, "wqvb", UserSwitch::Chinese, "h", "你好 h", "i", ""},
  };
  for (const Case& k : cases) {
    Processor p = both_schemes();
    if (k.pinyin) (void)p.process(ctrl_shift("P"), 1.0);
    EXPECT_EQ(type(p, k.begun, 2.0), "") << k.name;
    const bool to = !p.switch_value(k.chosen);
    EXPECT_TRUE(p.take_choice(k.chosen, {to, 3.0})) << k.name;
    EXPECT_TRUE(p.composing()) << k.name;
    EXPECT_EQ(p.choice(k.chosen), (Choice{to, 3.0})) << k.name;
    EXPECT_EQ(p.switch_value(k.chosen), !to) << k.name;
    EXPECT_EQ(switch_row(UserSwitch::Pinyin).in(p.chosen_settings()), k.chosen == UserSwitch::Pinyin ? to : k.pinyin)
        << k.name;
    EXPECT_EQ(type(p, k.rest, 4.0), k.word) << k.name;
    EXPECT_EQ(p.switch_value(k.chosen), to) << k.name;
    EXPECT_EQ(type(p, k.next, 5.0), k.next_word) << k.name;
    if (k.chosen == UserSwitch::Chinese) EXPECT_FALSE(p.composing()) << k.name << ": English letters pass";
  }
}

// A toggle of the application typing the word flips the user's choice,
// which may differ from what the word is typed in: it acts on the word at
// once only when it takes the word elsewhere; a word the toggle leaves in
// its own mode or scheme goes on. A menu item sets the value it names.
TEST(KeysSwitches, ToggleFlipsTheUsersChoice) {
  struct Case {
    const char* name;
    bool pinyin;                                 // the scheme the word is begun in
    const char* begun;                           // its first keys
    std::optional<UserSwitch> chosen;            // chosen elsewhere to the other value
    std::function<std::string(Processor&)> own;  // the toggle at 4, and what it showed
    const char* own_steps;
    const char* rest;  // then typed, and what it commits
    const char* committed;
    bool pinyin_after;  // the scheme of the next word
  };
  const Case cases[] = {
      {"Ctrl+Shift+P back to the word's scheme", true, "ni", UserSwitch::Pinyin,
       [](Processor& p) { return Harness{p}.step(ctrl_shift("P"), 4.0); }, "I:拼", "hao nihao ", "你好你好", true},
      {"the menu's 拼音 while Wubi waits", true, "ni", UserSwitch::Pinyin,
       [](Processor& p) { return output_text(p.set_scheme(InputScheme::Pinyin)); }, "I:拼", "hao nihao ", "你好你好",
       true},
      {"a Shift tap back to Chinese", false, "w", UserSwitch::Chinese,
       [](Processor& p) {
         Harness h{p};
         return h.step(shift_down(), 3.9) + " / " + h.step(shift_up(), 4.0);
       },
       "pass / I:中", "qvb wqvb ", "你好你好", false},
      {"the language bar back to Chinese", false, "w", UserSwitch::Chinese,
       [](Processor& p) { return output_text(p.toggle_mode(4.0)); }, "I:中", "qvb wqvb ", "你好你好", false},
      {"Ctrl+Shift+P with nothing chosen elsewhere drops the word", false, "w", std::nullopt,
       [](Processor& p) { return Harness{p}.step(ctrl_shift("P"), 4.0); }, "H | E: | I:拼", "nihao ", "你好", true},
  };
  for (const Case& k : cases) {
    Processor p = both_schemes();
    if (k.pinyin) (void)p.process(ctrl_shift("P"), 1.0);
    EXPECT_EQ(type(p, k.begun, 2.0), "") << k.name;
    if (k.chosen) EXPECT_TRUE(p.take_choice(*k.chosen, {!p.switch_value(*k.chosen), 3.0})) << k.name;
    EXPECT_EQ(k.own(p), k.own_steps) << k.name;
    EXPECT_EQ(type(p, k.rest, 5.0), k.committed) << k.name;
    EXPECT_EQ(p.choice(UserSwitch::Pinyin).on, k.pinyin_after) << k.name;
    EXPECT_TRUE(p.choice(UserSwitch::Chinese).on) << k.name;
  }
}

// Taking the mode from elsewhere is no key: no badge, no bounce guard (a
// tap right after it still switches), nothing committed or learned.
TEST(KeysSwitches, ModeTakenIsNoKey) {
  Processor p = processor_with(kTable);
  Harness h{p};
  (void)p.process(shift_down(), 2.0);
  EXPECT_TRUE(p.take_choice(UserSwitch::Chinese, {false, 2.01}));
  EXPECT_EQ(p.mode, Mode::English);
  EXPECT_EQ(p.shift.last_toggle_time, kLongAgo);
  EXPECT_TRUE(p.pending_actions.empty());
  // The Shift pressed before is still a tap: back to Chinese at once.
  EXPECT_EQ(h.step(shift_up(), 2.02), "I:中");
  EXPECT_EQ(p.choice(UserSwitch::Chinese), (Choice{true, 2.02}));
  EXPECT_EQ(h.step(key("w"), 3.0), "M:w | P:1.你 2.你好 3.您好");
  // Width taken closes the key's undo window.
  (void)p.process(key(Key::Kind::Escape), 3.5);
  EXPECT_EQ(h.step(shift_key(" "), 5.0), "I:全角");
  EXPECT_TRUE(p.take_choice(UserSwitch::FullWidth, {false, 5.1}));
  EXPECT_EQ(h.step(shift_key("A"), 5.2), "pass");
  EXPECT_FALSE(p.settings.full_width);
}

// A word given again to a processor in another mode or scheme (the user
// switched elsewhere while another processor held it) goes on in the mode
// and scheme it was begun in; the user's switches hold after it, and are
// what the processor hands on meanwhile.
TEST(KeysSwitches, WordGivenAgainGoesOnAsBegun) {
  Processor p = both_schemes();
  EXPECT_TRUE(p.take_choice(UserSwitch::Chinese, {false, 5.0}));  // English, Wubi
  p.continue_word(WordMode{.chinese = true, .pinyin = true});
  EXPECT_EQ(type(p, "ni", 6.0), "");
  EXPECT_TRUE(p.composing());
  EXPECT_EQ(p.choice(UserSwitch::Chinese), (Choice{false, 5.0}));
  EXPECT_EQ(p.choice(UserSwitch::Pinyin), (Choice{false, kLongAgo}));
  EXPECT_EQ(type(p, "hao ", 6.0), "你好");
  EXPECT_EQ(p.mode, Mode::English);
  EXPECT_EQ(p.settings.input_scheme, InputScheme::Wubi);
  // A first key that opens no word leaves the user's switches in effect.
  p.continue_word(WordMode{.chinese = true, .pinyin = true});
  (void)p.process(key(Key::Kind::Left), 7.0);
  EXPECT_EQ(p.mode, Mode::English);
  EXPECT_EQ(p.settings.input_scheme, InputScheme::Wubi);
}

}  // namespace
}  // namespace kovra
