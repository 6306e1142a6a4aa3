// The user's switches as a processor holds them: its own keys' choices and
// those made elsewhere, each taken when later than the one held, and the
// word being typed, which ends in the values it was begun in.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kovra/input/processor.h"

namespace kovra {

std::int64_t choice_tick(double at) {
  // Seconds far beyond any clock that still count in microseconds.
  constexpr double kLimit = 1e12;
  if (!(at > -kLimit)) return std::numeric_limits<std::int64_t>::min();
  return std::llround(std::min(at, kLimit) * 1e6);
}

bool Processor::switch_value(UserSwitch s) const {
  return s == UserSwitch::Chinese ? mode == Mode::Chinese : switch_row(s).in(settings);
}

SwitchValues Processor::switch_values() const {
  SwitchValues v{};
  for (UserSwitch s : kAllUserSwitches) v[index_of(s)] = switch_value(s);
  return v;
}

Settings Processor::chosen_settings() const {
  Settings out = settings;
  for (const SwitchRow& row : kSwitchRows)
    if (row.kept_in_settings()) row.set(out, choice(row.id).on);
  return out;
}

void Processor::apply_switch(UserSwitch s, bool on) {
  if (s == UserSwitch::Chinese) {
    // What the mode's key resets; the learning chain and the bounce guard
    // are left alone.
    english.clear();
    drop_associations();
    caret.last_alnum.reset();
    caret.latin_run = false;
    hints.chars.clear();
    if (on) {
      caret.double_quote_open = false;
      caret.single_quote_open = false;
    }
    mode = on ? Mode::Chinese : Mode::English;
    return;
  }
  if (s == UserSwitch::Pinyin) drop_associations();
  if (s == UserSwitch::FullWidth) width.prev.reset();
  // The converter opens at its first use, as after the key; the gloss table
  // as the key opens it.
  switch_row(s).set(settings, on);
  if (s == UserSwitch::Gloss && on) open_gloss_table();
}

namespace {

// Brings what the next key is typed in to what the switches say.
void put_in_effect(Processor& p) {
  for (UserSwitch s : kAllUserSwitches)
    if (p.switch_value(s) != p.switches.value(s)) p.apply_switch(s, p.switches.value(s));
}

}  // namespace

void Processor::settle_word() {
  if (composing())
    switches.begin_word();
  else
    switches.end_word();
  put_in_effect(*this);
}

bool Processor::take_choice(UserSwitch s, Choice c) {
  if (composing()) switches.begin_word();
  if (!switches.take(s, c)) return false;
  put_in_effect(*this);
  return true;
}

bool Processor::choose(UserSwitch s, bool on, double now) {
  if (!switches.take(s, Choice{on, now})) return false;
  switches.type_word_in(s, on);
  put_in_effect(*this);
  return true;
}

void Processor::continue_word(WordMode word) {
  if (composing()) return;
  switches.begin_word(word);
  put_in_effect(*this);
}

}  // namespace kovra
