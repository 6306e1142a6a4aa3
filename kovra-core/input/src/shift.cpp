// The Shift tap between Chinese and English, what a switch does to the typed
// code and the typing state, the language-bar switch, and losing focus.
#include <utility>

#include "chars.h"
#include "kovra/input/processor.h"

namespace kovra {

namespace {

// Held longer than this, the Shift was meant for something else.
constexpr double kLongHold = 1.0;
// Key bounce: a second switch this soon after the last is ignored.
constexpr double kBounceGuard = 0.05;

}  // namespace

bool Processor::release_would_switch(const EventShift& release, double now) const {
  const bool stale = shift.stale(now);
  const bool chord = shift.chord && !stale;
  bool side_ok = false;
  switch (settings.toggle_key) {
    case ToggleKey::None:
      return false;
    case ToggleKey::EitherShift:
      side_ok = true;
      break;
    case ToggleKey::LeftShift:
      side_ok = release.left;
      break;
    case ToggleKey::RightShift:
      side_ok = !release.left;
      break;
  }
  if (!side_ok || chord) return false;
  if (release.mods.ctrl || release.mods.alt || release.mods.meta) return false;
  if (shift.pending && !stale && now - shift.press_time > kLongHold) return false;
  if (now - shift.last_toggle_time < kBounceGuard) return false;
  if (composing() && settings.pending_code_on_switch == PendingCodeOnSwitch::KeepComposing) return false;
  return true;
}

bool Processor::handle_shift(const EventShift& event, double now) {
  caret.latin_run = false;
  width.prev.reset();
  if (event.down) {
    const bool other_pending = shift.pending && !shift.stale(now) && shift.press_left != event.left;
    shift.chord = event.mods.ctrl || event.mods.alt || event.mods.meta || other_pending;
    shift.pending = true;
    shift.press_time = now;
    shift.press_left = event.left;
    return false;
  }
  const bool switches = release_would_switch(event, now);
  shift.pending = false;
  shift.chord = false;
  if (!switches) return false;
  shift.last_toggle_time = now;
  switch_language(now);
  return true;
}

void Processor::handle_modifier(double now) {
  width.prev.reset();
  shift.mark_chord(false, now);
}

void Processor::settle_code(double now) {
  if (!composing()) return;
  std::string text = take_composition_text();
  drop_code();
  if (settings.pending_code_on_switch == PendingCodeOnSwitch::CommitCode && !text.empty()) commit_text(text, now, true);
}

void Processor::switch_language(double now) {
  // The other of what the user chose: a word begun in the language the
  // user goes back to goes on in it.
  const bool chinese = !choice(UserSwitch::Chinese).on;
  // A key that ran late: the later choice stands, and nothing is ended.
  if (!Choice{chinese, now}.later_than(choice(UserSwitch::Chinese))) return;
  if (chinese != (mode == Mode::Chinese)) {
    settle_code(now);
    engine.break_chain(now);
    if (!english.completions.empty()) push(ActionHidePanel{});
    if (!chinese) drop_code();
  }
  (void)choose(UserSwitch::Chinese, chinese, now);
  if (settings.show_mode_indicator) push(ActionIndicator{chinese ? "中" : "英"});
}

Output Processor::toggle_mode(double now) {
  clear_pending();
  shift.last_toggle_time = now;
  switch_language(now);
  settle_word();
  return take_output(true);
}

void Processor::handle_blur(double now) {
  english.clear();
  caret.last_kind = CharKind::None;
  caret.last_alnum.reset();
  caret.latin_run = false;
  width.hint_shown = false;
  width.prev.reset();
  hints.chars.clear();
  engine.break_chain(now);
  drop_associations();
  if (composing()) {
    // Dropped, never committed: the document the code was meant for is gone.
    drop_code();
  }
}

}  // namespace kovra
