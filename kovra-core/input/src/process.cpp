// The entry points: one event through process, the pure key test wants, the
// text service's test_key with the bookkeeping of keys that go to the
// application, and the caret context of outside edits.
//
// A key goes one of two ways, by its classification (keymap.cpp): eaten by
// handle_key, or to the application through pass_key. test_key takes the
// second way without processing, so a key that is not wanted leaves the same
// state whether it was only tested or also processed.
#include <variant>

#include "chars.h"
#include "kovra/base/platform.h"
#include "kovra/input/processor.h"

namespace kovra {

namespace {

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
  clear_pending();
  engine.tend_tables();
  bool handled = false;
  if (const auto* k = std::get_if<EventKey>(&event)) {
    const KeyCommand command = classify_key(k->key, k->mods, now);
    handled = command != KeyCommand::Pass;
    if (handled)
      handle_key(command, k->key, k->mods, now);
    else
      pass_key(k->key, k->mods, now, true);
  } else if (const auto* s = std::get_if<EventShift>(&event)) {
    handled = handle_shift(*s, now);
  } else if (std::holds_alternative<EventModifier>(event)) {
    handle_modifier(now);
  } else if (std::holds_alternative<EventBlur>(event)) {
    handle_blur(now);
  } else if (const auto* b = std::get_if<EventBefore>(&event)) {
    note_before(b->ch);
  }
  if (composition.code.empty()) composition.segments.clear();
  settle_word();
  return take_output(handled);
}

void Processor::pass_key(const Key& key, const Mods& mods, double now, bool show) {
  width.prev.reset();
  shift.mark_chord(mods.shift, now);
  // Alt+Backspace is an editing command of its own (undo in many programs),
  // not the deletion of a committed character.
  if (key.kind == Key::Kind::Backspace && keys::no_command_mods(mods) && mode == Mode::Chinese) note_backspace(now);
  note_passthrough(key, mods, now);
  engine.break_chain(now);
  if (show)
    drop_associations();
  else
    associations.words.clear();  // the text service hides the panel itself when nothing is composed
  // What the application now does with the key stands between the last
  // commit and any later Backspace.
  if (key.is_char()) retraction.last_commit.reset();
}

bool Processor::test_key(const Event& event, double now) {
  if (wants(event, now)) return true;
  if (const auto* k = std::get_if<EventKey>(&event)) pass_key(k->key, k->mods, now, false);
  return false;
}

void Processor::note_passthrough(const Key& key, const Mods& mods) { note_passthrough(key, mods, 0.0); }

void Processor::note_passthrough(const Key& key, const Mods& mods, double now) {
  const bool plain = keys::no_command_mods(mods);
  if (key.is_char() && plain && is_printable(key.ch) && mode == Mode::English && settings.english_completion_enabled) {
    if (!english.word.empty()) finish_english_word(now, true);
    utf8_append(english.typed, key.ch);
  } else if (key.kind == Key::Kind::Backspace) {
    keys::pop_last_char(english.word);
    keys::pop_last_char(english.typed);
    english.completions.clear();
  } else {
    if (!english.word.empty()) finish_english_word(now, true);
    english.typed.clear();
    english.completions.clear();
  }

  if (key.is_char() && plain) {
    caret.last_kind = char_kind(key.ch);
    if (mode == Mode::Chinese && keys::is_ascii_alnum(key.ch))
      caret.last_alnum = key.ch;
    else
      caret.last_alnum.reset();
  } else {
    caret.last_kind = CharKind::None;
    caret.last_alnum.reset();
  }
  note_latin_run(key, mods);
}

void Processor::note_before(std::optional<char32_t> ch) {
  if (!english.word.empty() && (!ch || keys::last_char(english.word) != *ch)) finish_english_word(0.0, false);
  if (!english.typed.empty() && (!ch || keys::last_char(english.typed) != *ch)) {
    english.typed.clear();
    english.completions.clear();
  }
  if (!composing()) {
    caret.last_kind = ch ? char_kind(*ch) : CharKind::Other;
    if (ch != caret.last_alnum) caret.last_alnum.reset();
  }
}

Output Processor::set_scheme(InputScheme scheme) {
  clear_pending();
  const double now = platform::now_unix();
  if (choice(UserSwitch::Pinyin).on != (scheme == InputScheme::Pinyin)) toggle_scheme(now);
  settle_word();
  return take_output(true);
}

bool Processor::wants(const Event& event, double now) const {
  if (const auto* k = std::get_if<EventKey>(&event)) return classify_key(k->key, k->mods, now) != KeyCommand::Pass;
  const auto* s = std::get_if<EventShift>(&event);
  return s && !s->down && release_would_switch(*s, now);
}

}  // namespace kovra
