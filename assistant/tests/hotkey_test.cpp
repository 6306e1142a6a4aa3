/*
 * Tests HotkeyTurns against a scripted FakeOs that records each system call as a line of text.
 * Tests set its error texts, event and resident state between turns, and compare the calls and log
 * lines against expected lists. Covered here: registration and release, re-registration on any
 * text change, logging a failure once per text, replacing the resident after a press or its death,
 * the start-failure streak, and the plain start without a go event.
 */
#include "assistant/hotkey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovra::server {
namespace {

// The system as the hotkey thread sees it, recording each call.
struct FakeOs : HotkeyOs {
  // Each call appends one line; take() returns them and starts a fresh list, so each expectation
  // sees only the calls since the last take.
  std::vector<std::string> calls;
  std::optional<std::string> register_error;
  std::optional<std::string> start_error;
  bool event = true;
  // resident mirrors resident_alive(): a successful start sets it, and a stop or signal clears it,
  // as the interface says a signalled resident is forgotten.
  bool resident = false;

  std::optional<std::string> register_hotkey(const HotkeySpec& spec) override {
    calls.push_back("register " + std::to_string(spec.modifiers) + " " + std::to_string(spec.key));
    return register_error;
  }
  void unregister_hotkey() override { calls.push_back("unregister"); }
  bool has_go_event() override { return event; }
  bool resident_alive() override { return resident; }
  std::optional<std::string> start_resident() override {
    calls.push_back("start resident");
    if (!start_error) resident = true;
    return start_error;
  }
  void stop_resident(bool wait) override {
    calls.push_back(wait ? "stop resident" : "kill resident");
    resident = false;
  }
  void signal_resident() override {
    calls.push_back("signal");
    resident = false;
  }
  std::optional<std::string> start_plain() override {
    calls.push_back("start plain");
    return start_error;
  }
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

struct Turns {
  FakeOs os;
  std::vector<std::string> log;
  // The log lambda captures this, so a Turns must stay where it was built.
  HotkeyTurns turns{os, "C:\\T\\tarnix-shot.exe", [this](const std::string& s) { log.push_back(s); }};
  std::vector<std::string> take_log() { return std::exchange(log, {}); }
};
using Lines = std::vector<std::string>;

TEST(HotkeyTurns, RegistersKeepsAResidentAndReleasesWhenSwitchedOff) {
  Turns t;
  t.turns.turn(std::nullopt);
  // Off with nothing held or running makes no system call.
  EXPECT_TRUE(t.os.take().empty());
  t.turns.turn("shift+alt+s");
  // The go event is on by default, so the first registration also starts a resident.
  EXPECT_EQ(t.os.take(), (Lines{"register 5 83", "start resident"}));
  EXPECT_EQ(t.take_log(), (Lines{"screenshot: shift+alt+s registered"}));
  t.turns.turn("shift+alt+s");
  // The same text with a resident alive calls nothing.
  EXPECT_TRUE(t.os.take().empty());

  t.turns.turn(std::nullopt);
  EXPECT_EQ(t.os.take(), (Lines{"unregister", "stop resident"}));
  EXPECT_EQ(t.take_log(), (Lines{"screenshot: shift+alt+s released", "screenshot: resident stopped"}));
  EXPECT_EQ(t.turns.registered(), std::nullopt);
}

TEST(HotkeyTurns, AChangedTextIsReleasedAndRegisteredAgain) {
  Turns t;
  t.turns.turn("ctrl+alt+s");
  t.os.take();
  t.take_log();
  // The same combination written differently is a change of the text.
  t.turns.turn("CTRL+ALT+S");
  // Texts are compared as written, so a change of case alone unregisters and registers again.
  EXPECT_EQ(t.os.take(), (Lines{"unregister", "register 3 83"}));
  EXPECT_EQ(t.take_log(), (Lines{"screenshot: ctrl+alt+s released", "screenshot: CTRL+ALT+S registered"}));
  EXPECT_EQ(t.turns.registered(), "CTRL+ALT+S");
}

TEST(HotkeyTurns, AFailingTextIsLoggedOncePerText) {
  Turns t;
  t.turns.turn("shift+a");
  t.turns.turn("shift+a");
  EXPECT_EQ(t.take_log(), (Lines{"screenshot: shift+a not registered (not a hotkey)"}));
  // An unparsable text never reaches register_hotkey, and without a hotkey no resident is started.
  EXPECT_TRUE(t.os.take().empty());  // neither registered nor a resident

  // Taken by another program: retried every turn, logged once.
  t.os.register_error = "Hot key is already registered.";
  t.turns.turn("ctrl+alt+a");
  t.turns.turn("ctrl+alt+a");
  // A failing text is tried again on every turn.
  EXPECT_EQ(t.os.take(), (Lines{"register 3 65", "register 3 65"}));
  EXPECT_EQ(t.take_log(), (Lines{"screenshot: ctrl+alt+a not registered (Hot key is already registered.)"}));
  // Switched off and back: still the same failure, nothing new to say.
  t.turns.turn(std::nullopt);
  t.turns.turn("ctrl+alt+a");
  EXPECT_TRUE(t.take_log().empty());

  // A registration in between makes the old failure worth a line again.
  t.os.register_error.reset();
  t.turns.turn("ctrl+alt+b");
  t.turns.turn("shift+a");
  // Trace: ctrl+alt+b registers, clearing failed_, and starts a resident. shift+a then releases it
  // and fails parsing, which is logged again since failed_ was cleared. With nothing held, the
  // resident is stopped.
  EXPECT_EQ(t.take_log(), (Lines{"screenshot: ctrl+alt+b registered", "screenshot: ctrl+alt+b released",
                                 "screenshot: shift+a not registered (not a hotkey)", "screenshot: resident stopped"}));
}

TEST(HotkeyTurns, ResidentIsReplacedAfterAPressAndWhenItEnds) {
  Turns t;
  t.turns.turn("alt+s");
  t.os.take();
  t.turns.pressed();
  // A press with a resident waiting signals it, which forgets it, and at once starts the next one.
  EXPECT_EQ(t.os.take(), (Lines{"signal", "start resident"}));
  // Killed from outside: the next turn starts another.
  t.os.resident = false;
  t.turns.turn("alt+s");
  EXPECT_EQ(t.os.take(), (Lines{"start resident"}));
  t.turns.quit();
  // quit kills the resident without waiting for it.
  EXPECT_EQ(t.os.take(), (Lines{"kill resident"}));
}

TEST(HotkeyTurns, WithoutTheProgramEveryPressSaysSoButTheTurnsSayItOnce) {
  Turns t;
  t.os.start_error = "The system cannot find the file specified.";
  t.turns.turn("alt+s");
  t.turns.turn("alt+s");
  t.turns.turn("alt+s");
  t.turns.pressed();
  t.turns.pressed();
  const std::string resident = "screenshot: resident C:\\T\\tarnix-shot.exe did not start (" + *t.os.start_error + ")";
  const std::string plain = "screenshot: C:\\T\\tarnix-shot.exe did not start (" + *t.os.start_error + ")";
  // Trace: the first turn registers and logs the resident failure; the next two turns stay silent
  // in the streak. Each press finds no resident, starts the program plainly and logs its failure
  // every time.
  EXPECT_EQ(t.take_log(), (Lines{"screenshot: alt+s registered", resident, plain, plain}));
  // Once it starts, a later failure is a new streak.
  t.os.start_error.reset();
  t.turns.turn("alt+s");
  t.os.resident = false;
  t.os.start_error = "gone";
  t.turns.turn("alt+s");
  // The successful start in between ended the streak, so the next failure is logged again.
  EXPECT_EQ(t.take_log(), (Lines{"screenshot: resident C:\\T\\tarnix-shot.exe did not start (gone)"}));
}

TEST(HotkeyTurns, WithoutTheEventNoResidentIsKeptAndAPressStartsTheProgram) {
  Turns t;
  t.os.event = false;
  t.turns.turn("alt+s");
  // Without the event a hotkey is still registered, but no resident is started.
  EXPECT_EQ(t.os.take(), (Lines{"register 1 83"}));
  t.turns.pressed();
  EXPECT_EQ(t.os.take(), (Lines{"start plain"}));
}

}  // namespace
}  // namespace kovra::server
