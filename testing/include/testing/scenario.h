// Typing scenarios: a table of timed events and the actions each one must
// produce, written as short strings, so that a test reads like typing.
//
// Actions:
//   M:wq        Composition with the text "wq"
//   E:          Composition with the empty text (the composition ends)
//   C:你好      Commit
//   P:1.你 2.好  ShowPanel of candidates (items numbered on the page; with
//               Harness::hints, an item with a hint reads "1.你~qiy")
//   A:1.你 2.好  ShowPanel of associations or completions ("A!" when no_first)
//   H           HidePanel
//   I:英        Indicator
// An Output reads as its actions joined by " | "; a key that was not eaten
// starts with "pass" ("pass" alone, or "pass | H | E:").
//
// Events: key("a"), key(Key::Kind::Backspace), shift_key("A"), ctrl("3"),
// ctrl_shift("P"), shift_down(), shift_up(), modifier(), blur(), before(U'中').
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra/base/text.h"
#include "kovra/engine/engine.h"
#include "kovra/input/events.h"
#include "kovra/input/processor.h"
#include "kovra/lexicon/table.h"
#include "kovra/records/settings.h"
#include "testing/tables.h"

namespace kovra::scenario {

inline std::string panel_text(const Panel& panel, bool hints) {
  std::string out = panel.associations ? (panel.no_first ? "A!:" : "A:") : "P:";
  for (std::size_t i = 0; i < panel.items.size(); ++i) {
    if (i) out += ' ';
    out += std::to_string(i + 1) + "." + panel.items[i].text;
    if (hints && panel.items[i].hint) out += "~" + *panel.items[i].hint;
  }
  return out;
}

inline std::string action_text(const Action& a, bool hints = false) {
  struct V {
    bool hints;
    std::string operator()(const ActionComposition& c) const { return c.text.empty() ? "E:" : "M:" + c.text; }
    std::string operator()(const ActionCommit& c) const { return "C:" + c.text; }
    std::string operator()(const ActionShowPanel& p) const { return panel_text(p.panel, hints); }
    std::string operator()(const ActionHidePanel&) const { return "H"; }
    std::string operator()(const ActionIndicator& i) const { return "I:" + i.text; }
  };
  return std::visit(V{hints}, a);
}

inline std::string actions_text(const std::vector<Action>& actions, bool hints = false) {
  std::string out;
  for (const Action& a : actions) {
    if (!out.empty()) out += " | ";
    out += action_text(a, hints);
  }
  return out;
}

inline std::string output_text(const Output& o, bool hints = false) {
  std::string acts = actions_text(o.actions, hints);
  if (o.handled) return acts;
  return acts.empty() ? "pass" : "pass | " + acts;
}

// ---- events ----
inline char32_t first_char(std::string_view s) {
  std::size_t pos = 0;
  return utf8_next(s, pos);
}
inline Event key(std::string_view ch, Mods mods = {}) { return EventKey{Key::character(first_char(ch)), mods}; }
inline Event key(Key::Kind kind, Mods mods = {}) { return EventKey{Key::named(kind), mods}; }
inline Event shift_key(std::string_view ch) { return key(ch, Mods{.shift = true}); }
inline Event ctrl(std::string_view ch) { return key(ch, Mods{.ctrl = true}); }
inline Event ctrl(Key::Kind kind) { return key(kind, Mods{.ctrl = true}); }
inline Event ctrl_shift(std::string_view ch) { return key(ch, Mods{.shift = true, .ctrl = true}); }
inline Event shift_down(bool left = true, Mods mods = {}) { return EventShift{left, true, mods}; }
inline Event shift_up(bool left = true, Mods mods = {}) { return EventShift{left, false, mods}; }
inline Event modifier() { return EventModifier{}; }
inline Event blur() { return EventBlur{}; }
inline Event before(std::optional<char32_t> c) { return EventBefore{c}; }

// One step: the event at a time and the expected output.
struct Step {
  double at;
  Event event;
  std::string expect;
};

// ---- fixtures ----
using testing::table_from_rows;
using testing::wubi_table;

// A Processor without files: a Wubi table from lines, the given settings.
inline Processor processor_with(std::string_view wubi_lines, Settings settings = {}) {
  Engine e;
  e.wubi = wubi_table(wubi_lines);
  return Processor::create(std::move(e), std::move(settings));
}

// A switch's value put in effect as a settings file holding it does, with
// no choice made: what a processor opened on that file types in.
inline void set_switch(Processor& p, UserSwitch s, bool on) {
  Settings settings = p.settings;
  switch_row(s).set(settings, on);
  p.apply_settings(std::move(settings));
}

// Runs steps and compares each output with its expectation.
struct Harness {
  Processor& p;
  bool hints = false;

  std::string step(const Event& ev, double at) { return output_text(p.process(ev, at), hints); }

  void run(std::span<const Step> steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(step(steps[i].event, steps[i].at), steps[i].expect) << "step " << i + 1 << " at t=" << steps[i].at;
    }
  }
  void run(std::initializer_list<Step> steps) { run(std::span<const Step>(steps.begin(), steps.size())); }

  // Types each character of `chars` as a plain key, 0.1 s apart from `at`;
  // answers the outputs joined by " ‖ ".
  std::string type(std::string_view chars, double at = 1000.0) {
    std::string out;
    std::size_t pos = 0;
    while (pos < chars.size()) {
      char32_t c = utf8_next(chars, pos);
      if (!out.empty()) out += " ‖ ";
      out += step(EventKey{Key::character(c), Mods{.shift = c >= U'A' && c <= U'Z'}}, at);
      at += 0.1;
    }
    return out;
  }
};

}  // namespace kovra::scenario
