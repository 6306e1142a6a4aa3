#include "ipc/switch_home.h"

#include <gtest/gtest.h>

#include "ipc/handler.h"
#include "testing/child.h"
#include "testing/scenario.h"
#include "testing/scratch.h"

namespace kovra::ipc {
namespace {

using scenario::ctrl_shift;
using scenario::processor_with;

// The wall clock of these tests, after every choice they make.
constexpr double kNow = 100.0;

// A word keeps the value and the time to the microsecond; a time before 1970
// is kept as 1970, and no choice is the word 0.
TEST(SwitchHome, WordsKeepTheChoice) {
  EXPECT_EQ(switch_choice(0), std::nullopt);
  for (const Choice c : {Choice{true, 1765000000.123456}, Choice{false, 0.0}, Choice{true, 1e-6}}) {
    const auto back = switch_choice(switch_word(c));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->on, c.on);
    EXPECT_EQ(choice_tick(back->at), choice_tick(c.at));
  }
  EXPECT_EQ(choice_tick(switch_choice(switch_word(Choice{true, -5.0}))->at), 0);
  EXPECT_EQ(switch_home_name(R"(\\.\pipe\Tarnix-v2-S-1-5-21-1-1001-1)"),
            R"(Local\Tarnix-v2-S-1-5-21-1-1001-1-switches)");
}

// Only a newer choice replaces the one held; offering the one held again is
// no refusal.
TEST(SwitchHome, LatestChoiceWins) {
  auto home = SwitchHome::of_this_process();
  EXPECT_EQ(home->read(UserSwitch::Pinyin), std::nullopt);
  EXPECT_TRUE(home->offer(UserSwitch::Pinyin, {true, 10.0}, kNow));
  EXPECT_FALSE(home->offer(UserSwitch::Pinyin, {false, 9.0}, kNow));
  EXPECT_FALSE(home->offer(UserSwitch::Pinyin, {false, 10.0}, kNow));
  EXPECT_TRUE(home->offer(UserSwitch::Pinyin, {true, 10.0}, kNow));
  EXPECT_TRUE(home->offer(UserSwitch::Pinyin, {false, 11.0}, kNow));
  EXPECT_EQ(home->read(UserSwitch::Pinyin), (Choice{false, 11.0}));
  EXPECT_EQ(home->read(UserSwitch::Chinese), std::nullopt);  // each switch its own word
}

// Two processors and one home: a choice made in one reaches the other before
// its next key; a key run late (its time before a choice made meanwhile)
// is taken back, and the answer shows the later choice.
TEST(SwitchHome, ProcessorsFollowTheHome) {
  auto home = SwitchHome::of_this_process();
  Processor server = processor_with("wq 你\n");
  Processor in_process = processor_with("wq 你\n");
  (void)in_process.process(ctrl_shift("P"), 20.0);
  EXPECT_FALSE(follow_switches(in_process, *home, kNow));
  EXPECT_TRUE(follow_switches(server, *home, kNow));
  EXPECT_EQ(server.settings.input_scheme, InputScheme::Pinyin);
  EXPECT_FALSE(follow_switches(server, *home, kNow));  // nothing newer

  // Pressed before the choice at 20 and run after it: the server, which
  // did not know of that choice yet, hears of it from the home.
  Settings pinyin;
  pinyin.input_scheme = InputScheme::Pinyin;
  Processor late = processor_with("wq 你\n", pinyin);
  (void)late.process(ctrl_shift("P"), 19.0);
  EXPECT_EQ(late.settings.input_scheme, InputScheme::Wubi);
  EXPECT_TRUE(follow_switches(late, *home, kNow));
  EXPECT_EQ(late.settings.input_scheme, InputScheme::Pinyin);
  EXPECT_EQ(home->read(UserSwitch::Pinyin), (Choice{true, 20.0}));
  // A value nobody chose (the start mode) is not handed on.
  EXPECT_EQ(home->read(UserSwitch::Chinese), std::nullopt);

  // The same Shift tap run twice: answered in-process when the server did
  // not answer in time, then run late by the server on top of what the home
  // already had from it. It switches once.
  (void)in_process.process(scenario::shift_down(), 29.9);
  (void)server.process(scenario::shift_down(), 29.9);
  (void)in_process.process(scenario::shift_up(), 30.0);
  EXPECT_FALSE(follow_switches(in_process, *home, kNow));
  EXPECT_TRUE(follow_switches(server, *home, kNow));
  (void)server.process(scenario::shift_up(), 30.0);
  EXPECT_EQ(server.mode, Mode::English);
  EXPECT_FALSE(follow_switches(server, *home, kNow));
  EXPECT_EQ(home->read(UserSwitch::Chinese), (Choice{false, 30.0}));
}

// Choices an application made in-process reach the server as a request that
// takes each one only when later; a client's clock is not taken beyond
// ours, so that a choice stamped far ahead cannot hold off the user's later
// ones.
TEST(SwitchHome, SwitchesRequestTakesNewerChoicesOnly) {
  Processor p = processor_with("wq 你\n");
  (void)p.process(ctrl_shift("F"), 50.0);  // traditional on at 50
  ReqSwitches r;
  r.of(UserSwitch::Traditional) = SwitchChoice{false, 40.0};
  r.of(UserSwitch::Chinese) = SwitchChoice{false, 45.0};
  const Response answer = handle_request(p, r, 100.0);
  ASSERT_TRUE(std::holds_alternative<RespOutput>(answer));
  const RespOutput& out = std::get<RespOutput>(answer);
  EXPECT_TRUE(out.out.actions.empty());
  EXPECT_FALSE(out.out.handled);
  EXPECT_TRUE(out.ui.on(UserSwitch::Traditional));
  EXPECT_FALSE(out.ui.on(UserSwitch::Chinese));

  ReqSwitches ahead;
  ahead.of(UserSwitch::Pinyin) = SwitchChoice{true, 1e9};
  (void)handle_request(p, ahead, 100.0);
  EXPECT_TRUE(p.settings.input_scheme == InputScheme::Pinyin);
  (void)handle_request(p, ReqProcess{ctrl_shift("P"), 102.0}, 102.0);
  EXPECT_EQ(p.settings.input_scheme, InputScheme::Wubi);
}

// The clock set back: a choice stamped later than now was made before, and
// counts as older than any made since, so that keys go on switching; the
// processors that hold such a choice follow the next one too.
TEST(SwitchHome, ClockSetBackLeavesNoChoiceStuck) {
  constexpr double kThen = 1.7e9, kHourBack = kThen - 3600;
  auto home = SwitchHome::of_this_process();
  Processor a = processor_with("wq 你\n");
  Processor b = processor_with("wq 你\n");
  (void)a.process(ctrl_shift("P"), kThen);
  EXPECT_FALSE(follow_switches(a, *home, kThen));
  EXPECT_TRUE(follow_switches(b, *home, kThen));
  // An hour back: Wubi again, in a.
  (void)handle_request(a, ReqProcess{ctrl_shift("P"), kHourBack}, kHourBack);
  EXPECT_FALSE(follow_switches(a, *home, kHourBack));
  EXPECT_EQ(a.settings.input_scheme, InputScheme::Wubi);
  EXPECT_EQ(home->read(UserSwitch::Pinyin), (Choice{false, kHourBack}));
  EXPECT_TRUE(follow_switches(b, *home, kHourBack));
  EXPECT_EQ(b.settings.input_scheme, InputScheme::Wubi);
  // A choice only slightly ahead (another process read the clock a moment
  // later) still holds.
  EXPECT_TRUE(home->offer(UserSwitch::Gloss, {true, 10.5}, 10.0));
  EXPECT_FALSE(home->offer(UserSwitch::Gloss, {false, 10.2}, 10.0));
}

// What settings.json holds when a processor opens (a new server, an
// in-process one) is the saved copy of the user's switches, not a choice:
// however its time stands to the home's choice (written before it, after it
// by a save of another setting, or dated ahead by another machine's clock),
// the home's choice holds. Where the home holds none the file's value does,
// and nobody is handed it as a choice.
TEST(SwitchHome, SettingsFileAtOpenIsTheSavedCopy) {
  const double now = platform::now_unix();
  const double chosen = now - 100;  // traditional output chosen in another application
  struct Case {
    const char* name;
    double written;
  };
  const Case cases[] = {
      {"written before the choice", chosen - 50},
      {"written after it", chosen + 50},
      {"dated ahead of this clock", now + 30 * 86400},
  };
  for (const Case& k : cases) {
    for (const bool home_chose : {true, false}) {
      const std::string what = std::string(k.name) + (home_chose ? "" : ", nothing chosen");
      testing::ScratchFolder dir{"switch-home-open"};
      const platform::Path file = dir / "settings.json";
      testing::put_file(file, R"({"traditionalOutput":false,"inputScheme":"pinyin"})");
      ASSERT_FALSE(platform::set_file_mtime(file, static_cast<std::int64_t>(k.written) * 1'000'000'000LL));
      auto home = SwitchHome::of_this_process();
      if (home_chose) ASSERT_TRUE(home->offer(UserSwitch::Traditional, {true, chosen}, now));
      Processor p = Processor::open({}, dir.path());
      (void)follow_switches(p, *home, now);
      EXPECT_EQ(p.settings.traditional_output, home_chose) << what;
      EXPECT_EQ(p.settings.input_scheme, InputScheme::Pinyin) << what;
      if (home_chose)
        EXPECT_EQ(home->read(UserSwitch::Traditional), (Choice{true, choice_tick(chosen) / 1e6})) << what;
      else
        EXPECT_EQ(home->read(UserSwitch::Traditional), std::nullopt) << what;
      EXPECT_EQ(home->read(UserSwitch::Pinyin), std::nullopt) << what;
    }
  }
}

#ifdef _WIN32
// The user's processes share one home by its name, which lives while any of
// them holds it.
TEST(SwitchHome, ProcessesShareTheHomeByName) {
  const std::string name = "Local\\Tarnix-test-switches-" + std::to_string(platform::process_id());
  auto home = switch_home_open(name);
  ASSERT_TRUE(home);
  ASSERT_TRUE(home->offer(UserSwitch::Gloss, {true, 30.0}, kNow));
  auto offer = [&](const char* which, const char* on, const char* at) {
    auto child = testing::start_child("ipc_test_child", {"home", name, which, on, at});
    return child ? child->wait() : -1;
  };
  EXPECT_EQ(offer("gloss", "0", "29"), 5);
  EXPECT_EQ(offer("gloss", "0", "31"), 0);
  EXPECT_EQ(offer("chinese", "0", "32"), 0);
  EXPECT_EQ(home->read(UserSwitch::Gloss), (Choice{false, 31.0}));
  EXPECT_EQ(home->read(UserSwitch::Chinese), (Choice{false, 32.0}));
  auto again = switch_home_open(name);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->read(UserSwitch::Gloss), (Choice{false, 31.0}));
}
#endif

}  // namespace
}  // namespace kovra::ipc
