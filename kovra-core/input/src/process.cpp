// The entry points: one event through process, the pure key test wants, the
// text service's test_key with the bookkeeping of keys that go to the
// application, and the caret context of outside edits.
//
// wants mirrors what handle_key and handle_char eat: a wanted key is eaten by
// process in the same state, and a key that is not wanted leaves the state
// exactly as test_key leaves it. Both paths of a key that goes to the
// application therefore end in pass_through.
#include <variant>

#include "chars.h"
#include "kovra/base/platform.h"
#include "kovra/input/processor.h"

namespace kovra {

namespace {

// Closing time of the Shift+Space width switch's undo.
constexpr double kWidthUndoWindow = 0.6;

bool is_white_space(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_printable(char32_t c) { return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && !is_white_space(c); }

}  // namespace

Output Processor::process(const Event& event, double now) {
  pending_actions.clear();
  bool handled = false;
  if (const auto* k = std::get_if<EventKey>(&event)) {
    const bool undo = width_toggle_prev && k->key.is_char() && k->key.ch != U' ' && keys::shift_alone(k->mods) &&
                      now - width_toggle_time < kWidthUndoWindow;
    if (undo) {
      // Shift was still held from Shift+Space: the user meant a space and a
      // capital, not a width switch.
      settings.full_width = *width_toggle_prev;
      width_toggle_prev.reset();
      commit_text(" ", now, true);
      if (!handle_key(k->key, k->mods, now)) commit_text(keys::char_text(k->key.ch), now, true);
      handled = true;
    } else {
      width_toggle_prev.reset();
      handled = handle_key(k->key, k->mods, now);
      if (!handled) pass_through(k->key, k->mods, now, true);
    }
  } else if (const auto* s = std::get_if<EventShift>(&event)) {
    handled = handle_shift(*s, now);
  } else if (std::holds_alternative<EventModifier>(event)) {
    handle_modifier(now);
  } else if (std::holds_alternative<EventBlur>(event)) {
    handle_blur(now);
  } else if (const auto* b = std::get_if<EventBefore>(&event)) {
    note_before(b->ch);
  }
  if (code.empty()) segments.clear();
  return Output{handled, take_actions()};
}

void Processor::pass_through(const Key& key, const Mods& mods, double now, bool show) {
  note_passthrough(key, mods, now);
  engine.break_chain(now);
  if (!associations.empty()) {
    associations.clear();
    if (show && !composing()) push(ActionHidePanel{});
  }
  // What the application now does with the key stands between the last
  // commit and any later Backspace.
  if (key.is_char()) last_commit.reset();
}

bool Processor::test_key(const Event& event, double now) {
  if (wants(event, now)) return true;
  const auto* k = std::get_if<EventKey>(&event);
  if (!k) return false;
  width_toggle_prev.reset();
  mark_shift_chord(k->mods, now);
  if (k->key.kind == Key::Kind::Backspace && keys::no_command_mods(k->mods) && mode == Mode::Chinese)
    note_backspace(now);
  // The text service hides the panel itself when nothing is composed.
  pass_through(k->key, k->mods, now, false);
  return false;
}

void Processor::note_passthrough(const Key& key, const Mods& mods) { note_passthrough(key, mods, 0.0); }

void Processor::note_passthrough(const Key& key, const Mods& mods, double now) {
  const bool plain = keys::no_command_mods(mods);
  if (key.is_char() && plain && is_printable(key.ch) && mode == Mode::English && settings.english_completion_enabled) {
    if (!english_word.empty()) finish_english_word(now, true);
    utf8_append(english_typed, key.ch);
  } else if (key.kind == Key::Kind::Backspace) {
    keys::pop_last_char(english_word);
    keys::pop_last_char(english_typed);
    english_completions.clear();
  } else {
    if (!english_word.empty()) finish_english_word(now, true);
    english_typed.clear();
    english_completions.clear();
  }

  if (key.is_char() && plain) {
    last_char_kind = char_kind(key.ch);
    if (mode == Mode::Chinese && keys::is_ascii_alnum(key.ch))
      last_alnum = key.ch;
    else
      last_alnum.reset();
  } else {
    last_char_kind = CharKind::None;
    last_alnum.reset();
  }

  latin_run = key.is_char() && keys::shift_alone(mods) && mode == Mode::Chinese && code.empty() &&
              (keys::is_ascii_letter(key.ch) || latin_run);
}

void Processor::note_before(std::optional<char32_t> ch) {
  if (!english_word.empty() && (!ch || keys::last_char(english_word) != *ch)) finish_english_word(0.0, false);
  if (!english_typed.empty() && (!ch || keys::last_char(english_typed) != *ch)) {
    english_typed.clear();
    english_completions.clear();
  }
  if (!composing()) {
    last_char_kind = ch ? char_kind(*ch) : CharKind::Other;
    if (ch != last_alnum) last_alnum.reset();
  }
}

Output Processor::set_scheme(InputScheme scheme) {
  pending_actions.clear();
  if (settings.input_scheme != scheme) toggle_scheme(platform::now_unix());
  return Output{true, take_actions()};
}

bool Processor::wants(const Event& event, double now) const {
  const auto* k = std::get_if<EventKey>(&event);
  if (!k) {
    const auto* s = std::get_if<EventShift>(&event);
    return s && !s->down && release_would_switch(*s, now);
  }
  const Key& key = k->key;
  const Mods& mods = k->mods;
  const bool is_char = key.is_char();
  const char32_t c = key.ch;
  const auto per_page = settings.candidates_per_page;

  if (is_char && c != U' ' && keys::shift_alone(mods) && width_toggle_prev &&
      now - width_toggle_time < kWidthUndoWindow)
    return true;

  if (keys::ctrl_alone(mods)) {
    if (key.kind == Key::Kind::Backspace || key.kind == Key::Kind::Delete) return composing();
    if (!is_char) return false;
    if (c == U'.' || c == U'>') return true;
    if (mods.shift && (c == U'E' || c == U'e' || c == U'F' || c == U'f' || c == U'P' || c == U'p')) return true;
    if (!mods.shift && (c == U'B' || c == U'b')) return composing() && page_gloss.has_value();
    const std::size_t digit = keys::digit_1_to_9(c);
    if (digit != 0 && static_cast<std::int64_t>(digit) <= per_page) return composing();
    return false;
  }

  if (is_char && c == U' ' && keys::shift_alone(mods) && mode == Mode::Chinese && code.empty() && candidates.empty() &&
      !last_alnum && !latin_run)
    return true;

  if (mods.ctrl || mods.meta) return false;

  if (is_char && !composing() && associations.empty() && keys::is_ascii_alnum(c)) {
    const bool auto_space = last_char_kind == CharKind::Han &&
                            (keys::is_ascii_letter(c) ? settings.auto_space_latin : settings.auto_space_digits);
    if (mode == Mode::English) {
      if (auto_space) return true;
    } else if (!keys::is_ascii_lower(c) && !punctuation_for(c, mods)) {
      return auto_space;
    }
  }

  if (mode == Mode::Chinese) {
    if (is_char) {
      if (!associations.empty()) {
        const std::size_t digit = keys::digit_1_to_9(c);
        if (digit != 0 && digit <= associations.size()) return true;
        if (c == U' ' && !mods.shift && !mods.alt && !no_first) return true;
      }
      if (code.empty() && !keys::is_ascii_lower(c)) return punctuation_for(c, mods).has_value();
      return true;
    }
    switch (key.kind) {
      case Key::Kind::Enter:
        return !code.empty();
      case Key::Kind::Tab:
        return false;
      case Key::Kind::Escape:
        return composing() || !associations.empty();
      default:
        return composing();
    }
  }

  // English mode.
  if (!settings.english_completion_enabled) return false;
  if (!is_char) {
    return (key.kind == Key::Kind::Tab || key.kind == Key::Kind::Escape) && !english_completions.empty();
  }
  return english_takes(c);
}

}  // namespace kovra
