// The Shift tap between Chinese and English, settling the typed code, the
// language-bar switch and losing focus.
#include <gtest/gtest.h>

#include "kovra/input/processor.h"
#include "testing/scenario.h"

namespace kovra {
namespace {

using namespace scenario;

// One table row: the timed steps a Harness feeds, each with the answer it must give, the mode the
// processor must end in, and which Shift the settings make the switching key. The toggle defaults
// to EitherShift, so most rows leave it out.
struct TapCase {
  const char* name;
  std::vector<Step> steps;
  Mode mode_after;
  ToggleKey toggle = ToggleKey::EitherShift;
};

// The rows trace the timing rules. A 0.3 s tap switches and 1.2 s held does not, yet a release 6 s
// after the press switches, as does a release with no press at all. A typed capital, another
// modifier, Ctrl or Alt, or a second Shift during the tap cancels it. A second tap 0.03 s after a
// switching tap passes, so no double switch occurs.
TEST(KeysShift, TapRules) {
  const std::vector<TapCase> cases = {
      {"short tap", {{1.0, shift_down(), "pass"}, {1.3, shift_up(), "H | E: | I:英"}}, Mode::English},
      {"held 1.2 s", {{1.0, shift_down(), "pass"}, {2.2, shift_up(), "pass"}}, Mode::Chinese},
      {"held 6 s, press stale", {{1.0, shift_down(), "pass"}, {7.0, shift_up(), "H | E: | I:英"}}, Mode::English},
      {"a capital typed meanwhile",
       {{1.0, shift_down(), "pass"}, {1.1, shift_key("A"), "pass"}, {1.2, shift_up(), "pass"}},
       Mode::Chinese},
      {"a modifier meanwhile",
       {{1.0, shift_down(), "pass"}, {1.1, modifier(), "pass"}, {1.2, shift_up(), "pass"}},
       Mode::Chinese},
      {"Ctrl held at the press",
       {{1.0, shift_down(true, Mods{.ctrl = true}), "pass"}, {1.2, shift_up(), "pass"}},
       Mode::Chinese},
      {"Alt held at the release",
       {{1.0, shift_down(), "pass"}, {1.2, shift_up(true, Mods{.alt = true}), "pass"}},
       Mode::Chinese},
      {"both Shifts",
       {{1.0, shift_down(true), "pass"}, {1.1, shift_down(false), "pass"}, {1.2, shift_up(false), "pass"}},
       Mode::Chinese},
      {"right tap, left Shift switches",
       {{1.0, shift_down(false), "pass"}, {1.2, shift_up(false), "pass"}},
       Mode::Chinese,
       ToggleKey::LeftShift},
      {"right tap, right Shift switches",
       {{1.0, shift_down(false), "pass"}, {1.2, shift_up(false), "H | E: | I:英"}},
       Mode::English,
       ToggleKey::RightShift},
      {"no switching Shift", {{1.0, shift_down(), "pass"}, {1.2, shift_up(), "pass"}}, Mode::Chinese, ToggleKey::None},
      {"release without a press", {{1.0, shift_up(), "H | E: | I:英"}}, Mode::English},
      {"two taps 0.03 s apart",
       {{1.0, shift_down(), "pass"},
        {1.1, shift_up(), "H | E: | I:英"},
        {1.11, shift_down(), "pass"},
        {1.13, shift_up(), "pass"}},
       Mode::English},
      {"a key 5 s after the press forgets it",
       {{1.0, shift_down(), "pass"}, {6.5, modifier(), "pass"}, {6.6, shift_up(), "H | E: | I:英"}},
       Mode::English},
      {"back to Chinese",
       {{1.0, shift_down(), "pass"},
        {1.1, shift_up(), "H | E: | I:英"},
        {2.0, shift_down(), "pass"},
        {2.1, shift_up(), "I:中"}},
       Mode::Chinese},
  };
  for (const TapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.toggle_key = c.toggle;
    // Each row gets a fresh processor with an empty table, so mode and Shift state from one row
    // cannot reach the next.
    Processor p = processor_with("", s);
    Harness{p}.run(c.steps);
    EXPECT_EQ(p.mode, c.mode_after);
    // Whatever the outcome, the release leaves no press pending.
    EXPECT_FALSE(p.shift.pending);
  }
}

// wants() answers whether the processor would take a key without running it. A release at 1.3 is a
// 0.3 s tap and is wanted; at 2.3 the Shift has been held 1.3 s, which passes.
TEST(KeysShift, WantsAReleaseExactlyWhenItWouldSwitch) {
  Processor p = processor_with("");
  p.process(shift_down(), 1.0);
  EXPECT_FALSE(p.wants(shift_down(), 1.1));
  EXPECT_TRUE(p.wants(shift_up(), 1.3));
  EXPECT_FALSE(p.wants(shift_up(), 2.3));  // held too long
  EXPECT_TRUE(p.shift.pending);            // asking changed nothing
}

// With "wo" typed, this setting decides what a switching tap does to the code. CommitCode commits
// the raw letters and then switches, and ClearCode drops them. KeepComposing makes the tap pass,
// so the mode stays Chinese and the code is kept.
TEST(KeysShift, SettlingTheTypedCodeOnASwitch) {
  struct Case {
    PendingCodeOnSwitch pending;
    std::string tap;
    Mode mode;
    std::string code_after;
  };
  const Case cases[] = {
      {PendingCodeOnSwitch::CommitCode, "H | E: | C:wo | H | E: | I:英", Mode::English, ""},
      {PendingCodeOnSwitch::ClearCode, "H | E: | H | E: | I:英", Mode::English, ""},
      {PendingCodeOnSwitch::KeepComposing, "pass", Mode::Chinese, "wo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(enum_text(c.pending));
    Settings s;
    s.pending_code_on_switch = c.pending;
    Processor p = processor_with("wo 我\nwoa 哦", s);
    Harness h{p};
    h.type("wo");
    h.step(shift_down(), 2.0);
    EXPECT_EQ(h.step(shift_up(), 2.2), c.tap);
    EXPECT_EQ(p.mode, c.mode);
    EXPECT_EQ(p.composition.code, c.code_after);
  }
}

// toggle_mode is the language-bar path. It switches even with toggle_key None, and it drops the
// code even under KeepComposing.
TEST(KeysShift, LanguageBarSwitchAlwaysSwitchesAndDropsKeptCode) {
  Settings s;
  s.toggle_key = ToggleKey::None;
  s.pending_code_on_switch = PendingCodeOnSwitch::KeepComposing;
  // With the indicator off, the first switch answers only the clearing actions and the click back
  // answers none.
  s.show_mode_indicator = false;
  Processor p = processor_with("wo 我", s);
  Harness h{p};
  h.type("wo");
  EXPECT_EQ(output_text(p.toggle_mode(2.0)), "H | E: | H | E:");
  EXPECT_EQ(p.mode, Mode::English);
  EXPECT_TRUE(p.composition.code.empty());
  const Output back = p.toggle_mode(2.01);  // no bounce guard for a click
  // Handled yet empty: the click is consumed with nothing to show.
  EXPECT_TRUE(back.handled);
  EXPECT_TRUE(back.actions.empty());
  EXPECT_EQ(p.mode, Mode::Chinese);
}

// A blur clears the code, the candidates and the caret's record of the character before it, but
// keeps the mode. It passes the event and then closes the word; a second blur with nothing open
// only passes.
TEST(KeysShift, BlurDropsTheCodeAndForgetsTheCaret) {
  Processor p = processor_with("wo 我");
  Harness h{p};
  h.step(before(U'中'), 1.0);
  h.type("wo");
  EXPECT_EQ(h.step(blur(), 2.0), "pass | H | E:");
  EXPECT_TRUE(p.composition.code.empty());
  EXPECT_TRUE(p.composition.candidates.empty());
  EXPECT_EQ(p.caret.last_kind, CharKind::None);
  EXPECT_EQ(p.mode, Mode::Chinese);
  EXPECT_EQ(h.step(blur(), 2.1), "pass");
}

}  // namespace
}  // namespace kovra
