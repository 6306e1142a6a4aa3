// The key classification: what a key does in the current state, decided once
// before anything changes. wants answers from it and the handlers dispatch on
// it, so the key test cannot drift from the handling.
//
// The rules run in the handling's order: the width undo, the Ctrl shortcuts,
// the width switch, then characters and named keys by mode and state.
#include "chars.h"
#include "kovra/input/processor.h"

namespace kovra {

// Maps each key to one KeyCommand by reading the processor's state through const references,
// without changing it; Pass means the key is not wanted and goes to the application. classify_key
// sends Ctrl-alone keys to ctrl_command, passes any other Ctrl or Meta key, and gives characters
// to char_command and named keys to named_command. Within each function the first matching rule
// wins, so reordering tests changes which command a key gets. EnglishTyping::takes decides what
// English completion keeps: letters always, punctuation only once something is typed, and digits
// only up to the number of completions listed.
bool EnglishTyping::takes(char32_t c) const {
  if (keys::is_ascii_letter(c)) return true;
  if (c == U'.' || c == U'/' || c == U':' || c == U'@') return !typed.empty();
  if (c == U'\'' || c == U'-') return !word.empty() && keys::is_ascii_letter(keys::last_char(word));
  // A nonzero digit is taken only when that many completions exist: with two listed, 3 is not
  // taken.
  const std::size_t digit = keys::digit_1_to_9(c);
  return digit != 0 && digit <= completions.size();
}

namespace {

// Other counts as navigation, so unnamed keys move the page while composing and pass otherwise.
bool is_navigation(Key::Kind kind) {
  switch (kind) {
    case Key::Kind::Left:
    case Key::Kind::Right:
    case Key::Kind::Up:
    case Key::Kind::Down:
    case Key::Kind::PageUp:
    case Key::Kind::PageDown:
    case Key::Kind::Home:
    case Key::Kind::End:
    case Key::Kind::Other:
      return true;
    default:
      return false;
  }
}

KeyCommand ctrl_command(const Processor& p, const Key& key, const Mods& mods) {
  if (!key.is_char()) {
    const bool deletes = key.kind == Key::Kind::Backspace || key.kind == Key::Kind::Delete;
    // Ctrl with Backspace or Delete removes a candidate only while composing; every other named
    // key passes.
    return deletes && p.composing() ? KeyCommand::DeleteCandidate : KeyCommand::Pass;
  }
  const char32_t c = key.ch;
  // '>' is the shifted '.', so the toggle works with Shift held or not.
  if (c == U'.' || c == U'>') return KeyCommand::TogglePunctuation;
  if (mods.shift) {
    if (c == U'E' || c == U'e') return KeyCommand::ToggleGloss;
    if (c == U'F' || c == U'f') return KeyCommand::ToggleTraditional;
    if (c == U'P' || c == U'p') return KeyCommand::ToggleScheme;
  } else if ((c == U'B' || c == U'b') && p.composing() && p.composition.page_gloss) {
    return KeyCommand::AddToVocab;
  }
  const std::size_t digit = keys::digit_1_to_9(c);
  // The digit must fall within a page: with five per page, Ctrl+6 passes.
  if (digit != 0 && p.composing() && static_cast<std::int64_t>(digit) <= p.settings.candidates_per_page)
    return KeyCommand::DeleteCandidate;
  return KeyCommand::Pass;
}

KeyCommand char_command(const Processor& p, char32_t c, const Mods& mods) {
  const bool english = p.mode == Mode::English;
  if (english && p.settings.english_completion_enabled && p.english.takes(c)) return KeyCommand::EnglishChar;

  // The automatic space after Han text. In Chinese mode a lowercase letter
  // starts code and punctuation goes its own way.
  if (!p.composing() && !p.associations.shown() && keys::is_ascii_alnum(c) && p.caret.last_kind == CharKind::Han &&
      (keys::is_ascii_letter(c) ? p.settings.auto_space_latin : p.settings.auto_space_digits) &&
      (english || (!keys::is_ascii_lower(c) && !p.punctuation_for(c, mods))))
    return KeyCommand::AutoSpace;

  // English characters that completion did not take go to the application.
  if (english) return KeyCommand::Pass;

  if (p.associations.shown()) {
    // Shift or Alt with Space does not pick, and neither does Space when no_first is set.
    if (c == U' ' && !mods.shift && !mods.alt && !p.associations.no_first) return KeyCommand::PickAssociation;
    const std::size_t digit = keys::digit_1_to_9(c);
    if (digit != 0 && digit <= p.associations.words.size()) return KeyCommand::PickAssociation;
    // Any other character drops the associations and goes on.
  }

  const Composition& comp = p.composition;
  if (p.settings.input_scheme == InputScheme::Pinyin) {
    // An apostrophe splits syllables only after some code; a leading one falls through to
    // punctuation.
    if (keys::is_ascii_lower(c) || (c == U'\'' && !comp.code.empty())) return KeyCommand::PinyinLetter;
  } else if (keys::is_ascii_lower(c)) {
    return KeyCommand::WubiLetter;
  }
  // While code is pending, any other character is handled as part of it instead of passing.
  if (!comp.code.empty()) return KeyCommand::CodeChar;
  return p.punctuation_for(c, mods) ? KeyCommand::Punctuation : KeyCommand::Pass;
}

KeyCommand named_command(const Processor& p, const Key& key) {
  if (is_navigation(key.kind)) return p.mode == Mode::Chinese && p.composing() ? KeyCommand::PageKey : KeyCommand::Pass;
  // Backspace, Delete, Enter, Tab, Escape.
  if (!p.associations.shown()) {
    if (p.mode == Mode::English) {
      const bool panel_key = key.kind == Key::Kind::Tab || key.kind == Key::Kind::Escape;
      return p.settings.english_completion_enabled && panel_key && !p.english.completions.empty()
                 ? KeyCommand::CompletionKey
                 : KeyCommand::Pass;
    }
  } else if (key.kind == Key::Kind::Escape) {
    return KeyCommand::DismissAssociations;
  }
  const Composition& comp = p.composition;
  switch (key.kind) {
    case Key::Kind::Escape:
      // Escape tests composing(), which may hold candidates without code, while Enter needs typed
      // code.
      return p.composing() ? KeyCommand::CancelCode : KeyCommand::Pass;
    case Key::Kind::Enter:
      return comp.code.empty() ? KeyCommand::Pass : KeyCommand::CommitCode;
    case Key::Kind::Backspace:
      if (!comp.code.empty()) return KeyCommand::BackspaceCode;
      return comp.candidates.empty() ? KeyCommand::Pass : KeyCommand::BackspaceCandidates;
    case Key::Kind::Delete:
      return p.composing() ? KeyCommand::SwallowKey : KeyCommand::Pass;
    default:
      return KeyCommand::Pass;
  }
}

}  // namespace

KeyCommand Processor::classify_key(const Key& key, const Mods& mods, double now) const {
  const bool is_char = key.is_char();
  // The width undo comes first, so a shifted character inside its window is never typed.
  if (is_char && key.ch != U' ' && keys::shift_alone(mods) && width.undo_open(now)) return KeyCommand::WidthUndo;
  if (keys::ctrl_alone(mods)) return ctrl_command(*this, key, mods);
  // Shift+Space switches width only in Chinese mode, with nothing composed and no letters or
  // digits just before the caret.
  if (is_char && key.ch == U' ' && keys::shift_alone(mods) && mode == Mode::Chinese && !composing() &&
      !caret.last_alnum && !caret.latin_run)
    return KeyCommand::WidthSwitch;
  if (mods.ctrl || mods.meta) return KeyCommand::Pass;
  return is_char ? char_command(*this, key.ch, mods) : named_command(*this, key);
}

}  // namespace kovra
