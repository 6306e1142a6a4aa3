// The user's switches as a processor holds them, and choices made elsewhere
// taken in without being keys.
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

Choice Processor::choice(UserSwitch s) const {
  return Choice{waiting[index_of(s)].value_or(switch_value(s)), chosen_at[index_of(s)]};
}

Settings Processor::chosen_settings() const {
  Settings out = settings;
  for (UserSwitch s : kAllUserSwitches) switch_row(s).set(out, choice(s).on);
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

// Puts into effect what waits, unless a word is being typed: the word ends
// in the mode and scheme it was begun in.
void settle(Processor& p) {
  for (UserSwitch s : kAllUserSwitches) {
    std::optional<bool>& waiting = p.waiting[index_of(s)];
    if (!waiting) continue;
    if (*waiting != p.switch_value(s)) {
      if (p.composing()) continue;
      p.apply_switch(s, *waiting);
    }
    waiting.reset();
  }
}

}  // namespace

bool Processor::take_choice(UserSwitch s, Choice c) {
  // A choice of the same moment is taken: the processor's own key after
  // another of that moment, or the home's value for a key run twice.
  if (choice_tick(c.at) < choice_tick(chosen_at[index_of(s)])) return false;
  chosen_at[index_of(s)] = c.at;
  waiting[index_of(s)] = c.on;
  settle(*this);
  return true;
}

void Processor::continue_word(WordMode word) {
  if (composing()) return;
  const std::pair<UserSwitch, bool> begun[] = {{UserSwitch::Chinese, word.chinese}, {UserSwitch::Pinyin, word.pinyin}};
  for (const auto& [s, on] : begun) {
    if (switch_value(s) == on) continue;
    waiting[index_of(s)] = choice(s).on;
    apply_switch(s, on);
  }
}

void Processor::note_choices(const SwitchValues& before, double now) {
  for (UserSwitch s : kAllUserSwitches) {
    const std::size_t i = index_of(s);
    if (before[i] == switch_value(s)) continue;
    const bool user = waiting[i].value_or(before[i]);
    // A key run late: the later choice stands, as soon as no word is typed.
    if (!take_choice(s, Choice{switch_value(s), now})) waiting[i] = user;
  }
  settle(*this);
}

}  // namespace kovra
