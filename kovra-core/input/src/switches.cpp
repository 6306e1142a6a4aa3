// The user's switches as a processor holds them, and choices made elsewhere
// taken in without being keys.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kovra/input/processor.h"

namespace kovra {

std::string_view user_switch_name(UserSwitch s) {
  switch (s) {
    case UserSwitch::Chinese:
      return "chinese";
    case UserSwitch::Pinyin:
      return "pinyin";
    case UserSwitch::Traditional:
      return "traditional";
    case UserSwitch::Punctuation:
      return "punctuation";
    case UserSwitch::FullWidth:
      return "full_width";
    case UserSwitch::Gloss:
      return "gloss";
  }
  return "";
}

std::int64_t choice_tick(double at) {
  // Seconds far beyond any clock that still count in microseconds.
  constexpr double kLimit = 1e12;
  if (!(at > -kLimit)) return std::numeric_limits<std::int64_t>::min();
  return std::llround(std::min(at, kLimit) * 1e6);
}

bool settings_switch(const Settings& s, UserSwitch w) {
  switch (w) {
    case UserSwitch::Chinese:
      return false;
    case UserSwitch::Pinyin:
      return s.input_scheme == InputScheme::Pinyin;
    case UserSwitch::Traditional:
      return s.traditional_output;
    case UserSwitch::Punctuation:
      return s.chinese_punctuation_enabled;
    case UserSwitch::FullWidth:
      return s.full_width;
    case UserSwitch::Gloss:
      return s.show_gloss;
  }
  return false;
}

void set_settings_switch(Settings& s, UserSwitch w, bool on) {
  switch (w) {
    case UserSwitch::Chinese:
      return;
    case UserSwitch::Pinyin:
      s.input_scheme = on ? InputScheme::Pinyin : InputScheme::Wubi;
      return;
    case UserSwitch::Traditional:
      s.traditional_output = on;
      return;
    case UserSwitch::Punctuation:
      s.chinese_punctuation_enabled = on;
      return;
    case UserSwitch::FullWidth:
      s.full_width = on;
      return;
    case UserSwitch::Gloss:
      s.show_gloss = on;
      return;
  }
}

bool Processor::switch_value(UserSwitch s) const {
  return s == UserSwitch::Chinese ? mode == Mode::Chinese : settings_switch(settings, s);
}

SwitchValues Processor::switch_values() const {
  SwitchValues v{};
  for (UserSwitch s : kAllUserSwitches) v[index_of(s)] = switch_value(s);
  return v;
}

void Processor::note_choices(const SwitchValues& before, double now) {
  for (UserSwitch s : kAllUserSwitches)
    if (before[index_of(s)] != switch_value(s)) chosen_at[index_of(s)] = now;
}

bool Processor::take_choice(UserSwitch s, bool on, double at) {
  double& chosen = chosen_at[index_of(s)];
  if (choice_tick(at) <= choice_tick(chosen)) return false;
  chosen = at;
  if (switch_value(s) == on) return true;
  if (s == UserSwitch::Chinese) {
    // What the mode's key resets, and the code the other mode cannot
    // continue; the learning chain and the bounce guard are left alone.
    if (composing()) composition.clear();
    english.clear();
    associations.words.clear();
    caret.last_alnum.reset();
    caret.latin_run = false;
    hints.chars.clear();
    if (on) {
      caret.double_quote_open = false;
      caret.single_quote_open = false;
    }
    mode = on ? Mode::Chinese : Mode::English;
    return true;
  }
  if (s == UserSwitch::Pinyin) {
    if (composing()) composition.clear();
    associations.words.clear();
  }
  if (s == UserSwitch::FullWidth) width.prev.reset();
  // The converter opens at its first use, as after the key; the gloss table
  // as the key opens it.
  set_settings_switch(settings, s, on);
  if (s == UserSwitch::Gloss && on) open_gloss_table();
  return true;
}

}  // namespace kovra
