// Character input, by the key classification: code letters (Wubi with its
// fifth-letter rule, Pinyin), selection and paging characters, commits before
// punctuation, association picks and the automatic space after Han text.
#include <algorithm>
#include <optional>

#include "chars.h"
#include "kovra/input/processor.h"

namespace kovra {

namespace {

constexpr std::size_t kWubiCodeMax = 24;
constexpr std::size_t kPinyinCodeMax = 80;
constexpr std::size_t kFifthLetterAt = 4;

std::optional<int> paging_delta(char32_t c, const Settings& s) {
  if (s.page_with_minus_equal && (c == U'-' || c == U'=')) return c == U'-' ? -1 : 1;
  if (s.page_with_brackets && (c == U'[' || c == U']')) return c == U'[' ? -1 : 1;
  if (s.page_with_comma_period && (c == U',' || c == U'.')) return c == U',' ? -1 : 1;
  return std::nullopt;
}

// Position on the shown page selected by a character while code is typed.
std::optional<std::size_t> selection_position(char32_t c, const Settings& s) {
  const std::size_t digit = keys::digit_1_to_9(c);
  if (digit != 0) {
    if (static_cast<std::int64_t>(digit) <= s.candidates_per_page) return digit - 1;
    return std::nullopt;
  }
  if (s.semicolon_quote_select && c == U';') return 1;
  if (s.semicolon_quote_select && c == U'\'') return 2;
  return std::nullopt;
}

// Commits what a Pinyin pick left of the letters: each rest by its first
// candidate, and letters no candidate takes as they were typed.
void finish_composition(Processor& p, double now) {
  Composition& comp = p.composition;
  while (!comp.code.empty()) {
    const std::size_t left = comp.code.size();
    if (!comp.candidates.empty()) {
      p.commit_candidate(comp.candidates.front(), now);
      if (comp.code.empty() || comp.code.size() < left) continue;
    }
    std::string text = p.take_composition_text();
    p.drop_code();
    p.commit_text(text, now, true);
  }
}

}  // namespace

void Processor::requery_after_letter(double now) {
  composition.page_start = 0;
  push_composition();
  refresh_candidates(now);
}

void Processor::handle_char(KeyCommand command, char32_t c, const Mods& mods, double now) {
  switch (command) {
    case KeyCommand::EnglishChar:
      type_english(c, now);
      return;
    case KeyCommand::AutoSpace:
      // commit_text puts the space between the Han text and the character.
      commit_text(keys::char_text(c), now, true);
      return;
    case KeyCommand::PickAssociation:
      pick_association(c == U' ' ? 0 : keys::digit_1_to_9(c) - 1, now);
      return;
    default:
      break;
  }

  // Every other character in Chinese mode ends the associations.
  drop_associations();
  Composition& comp = composition;
  if (command == KeyCommand::PinyinLetter) {
    stats.record_key(now);
    if (comp.code.size() >= kPinyinCodeMax) return;
    comp.code.push_back(static_cast<char>(c));
    comp.candidates.clear();
    requery_after_letter(now);
    return;
  }

  if (command == KeyCommand::WubiLetter) {
    bool append = comp.code.size() < kFifthLetterAt;
    if (!append) {
      const bool all_pinyin_rows = std::all_of(comp.candidates.begin(), comp.candidates.end(),
                                               [](const Candidate& k) { return k.source == kSourcePinyin; });
      append = (comp.candidates.empty() && engine.wubi) || engine.can_extend(comp.code, c) ||
               (all_pinyin_rows && !engine.wubi);
      if (append && comp.code.size() >= kWubiCodeMax) {
        stats.record_key(now);
        return;
      }
    }
    if (!append) {
      if (!settings.commit_top_on_fifth_letter) return;
      if (!comp.candidates.empty()) {
        commit_automatically(comp.candidates.front(), now);
        // The letter starts a new code at once: associations of the word
        // just committed would take the digits meant for its candidates.
        associations.words.clear();
      } else {
        comp.code.clear();
        push_composition();
      }
      comp.code.clear();
      // The word ended here: the letter begins the next one in what the
      // user chose meanwhile, which may no longer make it a Wubi letter.
      const SwitchValues typed = switch_values();
      settle_word();
      if (switch_values() != typed) {
        const Key letter = Key::character(c);
        handle_key(classify_key(letter, mods, now), letter, mods, now);
        return;
      }
    }
    stats.record_key(now);
    comp.code.push_back(static_cast<char>(c));
    comp.candidates.clear();
    requery_after_letter(now);
    return;
  }

  if (command == KeyCommand::Punctuation) {
    commit_text(*punctuation_for(c, mods), now, true);
    return;
  }

  // A character while code is typed.
  stats.record_key(now);
  if (std::optional<int> delta = paging_delta(c, settings)) {
    page_by(*delta, now);
    return;
  }
  bool selected_missing = false;
  if (std::optional<std::size_t> position = selection_position(c, settings)) {
    const std::size_t i = comp.page_start + *position;
    if (i < comp.candidates.size()) {
      Candidate chosen = comp.candidates[i];
      commit_candidate(std::move(chosen), now);
      return;
    }
    selected_missing = true;
  }
  if (!selected_missing && keys::is_ascii_upper(c) && settings.toggle_key != ToggleKey::None &&
      settings.pending_code_on_switch != PendingCodeOnSwitch::KeepComposing) {
    settle_code(now);
    caret.latin_run = mods.shift;
    commit_text(keys::char_text(c), now, true);
    return;
  }

  // Anything else ends the code first: the shown page's first candidate, or
  // the raw letters when there is none; then the character itself.
  if (!comp.candidates.empty()) {
    Candidate first = comp.candidates[comp.page_start < comp.candidates.size() ? comp.page_start : 0];
    commit_candidate(std::move(first), now);
    // Space picks one Pinyin segment and composing goes on. Any other
    // character lands after the text before it: the rest of the letters
    // are committed first.
    if (c == U' ') return;
    finish_composition(*this, now);
  } else {
    std::string text = take_composition_text();
    drop_code();
    commit_text(text, now, true);
  }
  if (c == U' ') return;
  std::optional<std::string> punct = punctuation_for(c, mods);
  commit_text(punct ? *punct : keys::char_text(c), now, true);
}

}  // namespace kovra
