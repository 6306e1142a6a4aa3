// The Shift tap between Chinese and English, what a switch does to the typed
// code and the typing state, the language-bar switch, and losing focus.
#include <utility>

#include "chars.h"
#include "kovra/input/processor.h"

namespace kovra {

namespace {

// A press older than this was lost (its release went elsewhere): it no
// longer marks chords and no longer blocks by its hold time.
constexpr double kStalePress = 5.0;
// Held longer than this, the Shift was meant for something else.
constexpr double kLongHold = 1.0;
// Key bounce: a second switch this soon after the last is ignored.
constexpr double kBounceGuard = 0.05;

}  // namespace

bool Processor::release_would_switch(const EventShift& shift, double now) const {
  const bool stale = shift_pending && now - shift_press_time > kStalePress;
  const bool chord = shift_chord && !stale;
  bool side_ok = false;
  switch (settings.toggle_key) {
    case ToggleKey::None:
      return false;
    case ToggleKey::EitherShift:
      side_ok = true;
      break;
    case ToggleKey::LeftShift:
      side_ok = shift.left;
      break;
    case ToggleKey::RightShift:
      side_ok = !shift.left;
      break;
  }
  if (!side_ok || chord) return false;
  if (shift.mods.ctrl || shift.mods.alt || shift.mods.meta) return false;
  if (shift_pending && !stale && now - shift_press_time > kLongHold) return false;
  if (now - last_toggle_time < kBounceGuard) return false;
  if (composing() && settings.pending_code_on_switch == PendingCodeOnSwitch::KeepComposing) return false;
  return true;
}

bool Processor::handle_shift(const EventShift& shift, double now) {
  latin_run = false;
  width_toggle_prev.reset();
  if (shift.down) {
    const bool other_pending = shift_pending && now - shift_press_time <= kStalePress && shift_press_left != shift.left;
    shift_chord = shift.mods.ctrl || shift.mods.alt || shift.mods.meta || other_pending;
    shift_pending = true;
    shift_press_time = now;
    shift_press_left = shift.left;
    return false;
  }
  const bool switches = release_would_switch(shift, now);
  shift_pending = false;
  shift_chord = false;
  if (!switches) return false;
  settle_code(now);
  last_toggle_time = now;
  switch_language(now);
  return true;
}

void Processor::handle_modifier(double now) {
  width_toggle_prev.reset();
  if (!shift_pending) return;
  if (now - shift_press_time > kStalePress) {
    shift_pending = false;
    shift_chord = false;
  } else {
    shift_chord = true;
  }
}

void Processor::settle_code(double now) {
  if (!composing()) return;
  std::string text = take_composition_text();
  drop_code();
  if (settings.pending_code_on_switch == PendingCodeOnSwitch::CommitCode && !text.empty()) commit_text(text, now, true);
}

void Processor::switch_language(double now) {
  engine.break_chain(now);
  if (!english_completions.empty()) push(ActionHidePanel{});
  english_word.clear();
  english_typed.clear();
  english_completions.clear();
  if (!associations.empty()) {
    associations.clear();
    if (!composing()) push(ActionHidePanel{});
  }
  last_alnum.reset();
  latin_run = false;
  hint_chars.clear();
  if (mode == Mode::English) {
    mode = Mode::Chinese;
    double_quote_open = false;
    single_quote_open = false;
    if (settings.show_mode_indicator) push(ActionIndicator{"中"});
  } else {
    drop_code();
    mode = Mode::English;
    if (settings.show_mode_indicator) push(ActionIndicator{"英"});
  }
}

Output Processor::toggle_mode(double now) {
  pending_actions.clear();
  settle_code(now);
  last_toggle_time = now;
  switch_language(now);
  return Output{true, take_actions()};
}

void Processor::handle_blur(double now) {
  english_word.clear();
  english_typed.clear();
  english_completions.clear();
  last_char_kind = CharKind::None;
  last_alnum.reset();
  latin_run = false;
  width_hint_shown = false;
  width_toggle_prev.reset();
  hint_chars.clear();
  engine.break_chain(now);
  if (!associations.empty()) {
    associations.clear();
    if (!composing()) push(ActionHidePanel{});
  }
  if (composing()) {
    // Dropped, never committed: the document the code was meant for is gone.
    drop_code();
  }
}

}  // namespace kovra
