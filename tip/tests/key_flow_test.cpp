#include "tip/key_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/scenario.h"

namespace kovra::tip {
namespace {

using namespace scenario;

// The key flow of the text service around one processor, as the framework
// drives it: a Shift press is told and never eaten; a key the processor does
// not want goes to the application, reported with Modifier while Shift is
// held; a Shift release is decided by test_shift_release, and when eaten the
// key-up processes it.
struct Typist {
  explicit Typist(Processor processor) : p(std::move(processor)) {}
  Processor p;
  ShiftPresses presses;
  double now = 100.0;
  std::vector<std::string> released;  // the processor's answer to every release it heard

  void shift_down(bool left) {
    now += 0.1;
    p.process(scenario::shift_down(left), now);
    presses.pressed(left);
  }
  // A capital typed with Shift held, in an empty document.
  void capital(std::string_view ch) {
    now += 0.1;
    if (!p.test_key(shift_key(ch), now)) p.process(modifier(), now);
  }
  void letter(std::string_view ch) {
    now += 0.1;
    if (p.test_key(key(ch), now)) p.process(key(ch), now);
  }
  // Whether the release was eaten.
  bool shift_up(bool left) {
    now += 0.1;
    const EventShift release{left, false, Mods{}};
    auto process = [&](const Event& ev, double at) { released.push_back(output_text(p.process(ev, at))); };
    const bool eaten = test_shift_release(
        presses, release, now, [&](const Event& ev, double at) { return p.wants(ev, at); }, process);
    if (eaten) process(release, now);
    return eaten;
  }
};

TEST(KeyFlowShift, ATapAfterAChordWithTheOtherShiftSwitchesAtOnce) {
  struct Case {
    const char* name;
    ToggleKey toggle;
    bool capital;  // a capital typed while the right Shift was held
  };
  for (const Case& c : {Case{"capital with the right Shift, then a left tap", ToggleKey::EitherShift, true},
                        Case{"a bare right tap with only the left Shift switching", ToggleKey::LeftShift, false}}) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.toggle_key = c.toggle;
    Typist t{processor_with("e 的", s)};
    t.shift_down(false);
    if (c.capital) t.capital("H");
    EXPECT_FALSE(t.shift_up(false));
    // The release that switched nothing still ended its press.
    EXPECT_EQ(t.released, std::vector<std::string>{"pass"});
    EXPECT_FALSE(t.p.shift.pending);
    t.letter("e");
    t.shift_down(true);
    EXPECT_TRUE(t.shift_up(true));
    EXPECT_EQ(t.p.mode, Mode::English);
  }
}

TEST(KeyFlowShift, AnUnwantedReleaseIsToldOnlyWhenItsPressWas) {
  Typist t{processor_with("")};
  // A press the processor never heard (Shift went down before the text
  // service was there): an unwanted release is not sent.
  t.p.process(shift_down(true, Mods{.ctrl = true}), 100.0);
  EXPECT_FALSE(t.shift_up(true));
  EXPECT_TRUE(t.released.empty());
  EXPECT_TRUE(t.p.shift.pending);
}

TEST(KeyFlowShift, AnUnwantedReleaseIsProcessedAtTheTimeItWasAskedAbout) {
  // The same time gives the same answer: processed later, a release refused
  // for following a switch too closely could switch after all, with the key
  // already gone to the application.
  ShiftPresses presses;
  presses.pressed(true);
  std::vector<double> asked, processed;
  EXPECT_FALSE(test_shift_release(
      presses, EventShift{true, false, Mods{}}, 7.25,
      [&](const Event&, double at) {
        asked.push_back(at);
        return false;
      },
      [&](const Event&, double at) { processed.push_back(at); }));
  EXPECT_EQ(asked, std::vector<double>{7.25});
  EXPECT_EQ(processed, std::vector<double>{7.25});
}

TEST(KeyFlowBefore, ValueOfWhatTheDocumentAnswered) {
  struct Case {
    long moved;
    std::optional<char16_t> unit;
    std::int32_t value;
  };
  const Case cases[] = {
      {0, std::nullopt, kBeforeNone},   // caret at the start
      {0, u'x', kBeforeNone},           // nothing moved: nothing before
      {-1, std::nullopt, kBeforeNone},  // moved, but nothing could be read
      {-1, u'中', 0x4E2D},
      {-1, u'a', 'a'},
      {-1, u'\xD840', 0xFFFD},  // the halves of a supplementary character
      {-1, u'\xDC00', 0xFFFD},
      {-1, u'\xFFFD', 0xFFFD},
      {-1, u'\xE000', 0xE000},
  };
  for (const Case& c : cases) EXPECT_EQ(before_caret_value(c.moved, c.unit), c.value) << c.moved;
}

TEST(KeyFlowBefore, OnlyNewsIsTold) {
  BeforeCaret b;
  EXPECT_EQ(b.last(), kBeforeUnknown);
  // The first value is told whatever it is, "nothing" included, once.
  EXPECT_EQ(b.news(kBeforeNone), EventBefore{});
  EXPECT_EQ(b.news(kBeforeNone), std::nullopt);
  EXPECT_EQ(b.news(0x4E2D), EventBefore{U'中'});
  EXPECT_EQ(b.news(0x4E2D), std::nullopt);
  // After a focus change the same character is told again.
  b.forget();
  EXPECT_EQ(b.news(0x4E2D), EventBefore{U'中'});
  EXPECT_EQ(b.news(0xFFFD), EventBefore{U'\xFFFD'});
  EXPECT_EQ(b.news(kBeforeNone), EventBefore{});
}

// What the document keeps when the text service ends the composition
// itself follows the answers: the last one that edits tells it.
TEST(KeyFlowTypedForm, FollowsTheAnswersThatEdit) {
  struct Step {
    Output out;
    std::optional<std::string> kept;
  };
  const Step steps[] = {
      {Output{true, {ActionComposition{"ni'hao"}, ActionHidePanel{}}, "nihao"}, "nihao"},
      // A letter dropped past the code's limit, a panel page: the same code.
      {Output{true, {}}, "nihao"},
      {Output{true, {ActionShowPanel{}}}, "nihao"},
      {Output{true, {ActionComposition{"你hao"}}}, std::nullopt},
      {Output{true, {ActionComposition{"你hao'shi"}}, "你haoshi"}, "你haoshi"},
      {Output{true, {ActionHidePanel{}, ActionComposition{""}, ActionCommit{"你好是"}}}, std::nullopt},
      {Output{true, {ActionComposition{"ni"}}}, std::nullopt},
      {Output{true, {ActionComposition{"ni'hao"}}, "nihao"}, "nihao"},
      {Output{false, {ActionHidePanel{}, ActionComposition{""}}}, std::nullopt},
  };
  TypedForm typed;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    typed.follow(steps[i].out);
    EXPECT_EQ(typed.text(), steps[i].kept) << "step " << i + 1;
  }
}

}  // namespace
}  // namespace kovra::tip
