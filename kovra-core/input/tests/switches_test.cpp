// The user's switches: a key records when it chose each one, and a choice
// made elsewhere is taken only when newer, as no key would be.
#include <gtest/gtest.h>

#include "kovra/input/processor.h"
#include "testing/scenario.h"

namespace kovra {
namespace {

using namespace scenario;

constexpr std::string_view kTable = "a 工\nwq 你\nwqvb 你好\n";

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
      EXPECT_EQ(p.chosen_at[index_of(s)], flipped ? 10.0 : kLongAgo) << k.name << ": " << user_switch_name(s);
    }
  }
  Processor p = processor_with(kTable);
  (void)p.toggle_mode(7.0);
  EXPECT_EQ(p.chosen_at[index_of(UserSwitch::Chinese)], 7.0);
}

// A choice made elsewhere: taken when newer than the one the value comes
// from, whatever the value; an older or equally old one changes nothing.
TEST(KeysSwitches, NewerChoiceWins) {
  Processor p = processor_with(kTable);
  (void)p.process(ctrl_shift("P"), 10.0);  // Pinyin, chosen at 10
  EXPECT_FALSE(p.take_choice(UserSwitch::Pinyin, false, 9.0));
  EXPECT_FALSE(p.take_choice(UserSwitch::Pinyin, false, 10.0));
  EXPECT_TRUE(p.switch_value(UserSwitch::Pinyin));
  EXPECT_TRUE(p.take_choice(UserSwitch::Pinyin, false, 10.000001));
  EXPECT_FALSE(p.switch_value(UserSwitch::Pinyin));
  EXPECT_TRUE(p.take_choice(UserSwitch::Pinyin, false, 11.0));  // the same value, newer
  EXPECT_EQ(p.chosen_at[index_of(UserSwitch::Pinyin)], 11.0);
  // A clock before 1970 or no time at all still orders before a real one.
  EXPECT_LT(choice_tick(kLongAgo), choice_tick(-1.0));
  EXPECT_LT(choice_tick(std::numeric_limits<double>::quiet_NaN()), choice_tick(0.0));
  EXPECT_EQ(choice_tick(1765000000.123456), 1765000000123456);
}

// Taking the mode from elsewhere is no key: no badge, no bounce guard (a
// tap right after it still switches), nothing committed or learned; the code
// that English cannot continue is dropped, and the next letter starts anew.
TEST(KeysSwitches, ModeTakenIsNoKey) {
  Processor p = processor_with(kTable);
  Harness h{p};
  EXPECT_EQ(h.step(key("w"), 1.0), "M:w | P:1.你 2.你好");
  (void)p.process(shift_down(), 2.0);
  EXPECT_TRUE(p.take_choice(UserSwitch::Chinese, false, 2.01));
  EXPECT_EQ(p.mode, Mode::English);
  EXPECT_FALSE(p.composing());
  EXPECT_EQ(p.shift.last_toggle_time, kLongAgo);
  EXPECT_TRUE(p.pending_actions.empty());
  // The Shift pressed before is still a tap: back to Chinese at once.
  EXPECT_EQ(h.step(shift_up(), 2.02), "I:中");
  EXPECT_EQ(p.chosen_at[index_of(UserSwitch::Chinese)], 2.02);
  EXPECT_EQ(h.step(key("w"), 3.0), "M:w | P:1.你 2.你好");
  // The scheme taken while a code is open drops it too.
  EXPECT_TRUE(p.take_choice(UserSwitch::Pinyin, true, 4.0));
  EXPECT_FALSE(p.composing());
  EXPECT_EQ(p.settings.input_scheme, InputScheme::Pinyin);
  // Width taken closes the key's undo window.
  EXPECT_EQ(h.step(shift_key(" "), 5.0), "I:全角");
  EXPECT_TRUE(p.take_choice(UserSwitch::FullWidth, false, 5.1));
  EXPECT_EQ(h.step(shift_key("A"), 5.2), "pass");
  EXPECT_FALSE(p.settings.full_width);
}

}  // namespace
}  // namespace kovra
