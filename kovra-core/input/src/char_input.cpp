// Character input: code letters (Wubi with its fifth-letter rule, Pinyin),
// selection and paging characters, commits before punctuation, association
// picks and the automatic space after Han text.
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

}  // namespace

bool Processor::english_takes(char32_t c) const {
  if (keys::is_ascii_letter(c)) return true;
  if (c == U'.' || c == U'/' || c == U':' || c == U'@') return !english_typed.empty();
  if (c == U'\'' || c == U'-') return !english_word.empty() && keys::is_ascii_letter(keys::last_char(english_word));
  const std::size_t digit = keys::digit_1_to_9(c);
  return digit != 0 && digit <= english_completions.size();
}

bool Processor::auto_space_applies(char32_t c, const Mods& mods) const {
  if (composing() || !associations.empty() || !keys::is_ascii_alnum(c)) return false;
  if (mode == Mode::Chinese && (keys::is_ascii_lower(c) || punctuation_for(c, mods))) return false;
  if (last_char_kind != CharKind::Han) return false;
  return keys::is_ascii_letter(c) ? settings.auto_space_latin : settings.auto_space_digits;
}

void Processor::requery_after_letter(double now) {
  page_start = 0;
  push_composition();
  refresh_candidates(now);
}

bool Processor::handle_char(char32_t c, const Mods& mods, double now) {
  if (mode == Mode::English && settings.english_completion_enabled && english_takes(c))
    return handle_english(Key::character(c), now);

  if (auto_space_applies(c, mods)) {
    commit_text(keys::char_text(c), now, true);
    return true;
  }

  if (mode == Mode::English) {
    if (handle_english(Key::character(c), now)) return true;
    engine.break_chain(now);
    return false;
  }

  if (!associations.empty()) {
    const std::size_t digit = keys::digit_1_to_9(c);
    if (c == U' ' && !mods.shift && !mods.alt && !mods.ctrl && !mods.meta && !no_first) {
      pick_association(0, now);
      return true;
    }
    if (digit != 0 && digit <= associations.size()) {
      pick_association(digit - 1, now);
      return true;
    }
    associations.clear();
    if (!composing()) push(ActionHidePanel{});
  }

  const bool pinyin = settings.input_scheme == InputScheme::Pinyin;
  if (pinyin && (keys::is_ascii_lower(c) || (c == U'\'' && !code.empty()))) {
    stats.record_key(now);
    if (code.size() >= kPinyinCodeMax) return true;
    code.push_back(static_cast<char>(c));
    candidates.clear();
    requery_after_letter(now);
    return true;
  }

  if (!pinyin && keys::is_ascii_lower(c)) {
    bool append = code.size() < kFifthLetterAt;
    if (!append) {
      const bool all_pinyin_rows = std::all_of(candidates.begin(), candidates.end(),
                                               [](const Candidate& k) { return k.source == kSourcePinyin; });
      append = (candidates.empty() && engine.wubi) || engine.can_extend(code, c) || (all_pinyin_rows && !engine.wubi);
      if (append && code.size() >= kWubiCodeMax) {
        stats.record_key(now);
        return true;
      }
    }
    if (!append) {
      if (!settings.commit_top_on_fifth_letter) return true;
      if (!candidates.empty()) {
        Candidate first = candidates.front();
        auto_commit = true;
        commit_candidate(std::move(first), now);
        auto_commit = false;
        // The letter starts a new code at once: associations of the word
        // just committed would take the digits meant for its candidates.
        associations.clear();
      } else {
        code.clear();
        push_composition();
      }
      code.clear();
    }
    stats.record_key(now);
    code.push_back(static_cast<char>(c));
    candidates.clear();
    requery_after_letter(now);
    return true;
  }

  if (code.empty()) {
    if (std::optional<std::string> text = punctuation_for(c, mods)) {
      commit_text(*text, now, true);
      return true;
    }
    engine.break_chain(now);
    last_commit.reset();
    return false;
  }

  stats.record_key(now);
  if (std::optional<int> delta = paging_delta(c, settings)) {
    page_by(*delta, now);
    return true;
  }
  bool selected_missing = false;
  if (std::optional<std::size_t> position = selection_position(c, settings)) {
    const std::size_t i = page_start + *position;
    if (i < candidates.size()) {
      Candidate chosen = candidates[i];
      commit_candidate(std::move(chosen), now);
      return true;
    }
    selected_missing = true;
  }
  if (!selected_missing && keys::is_ascii_upper(c) && settings.toggle_key != ToggleKey::None &&
      settings.pending_code_on_switch != PendingCodeOnSwitch::KeepComposing) {
    settle_code(now);
    latin_run = mods.shift;
    commit_text(keys::char_text(c), now, true);
    return true;
  }

  // Anything else ends the code first: the shown page's first candidate, or
  // the raw letters when there is none; then the character itself.
  if (!candidates.empty()) {
    Candidate first = candidates[page_start < candidates.size() ? page_start : 0];
    commit_candidate(std::move(first), now);
    if (!code.empty()) {
      // A Pinyin pick that covered only the front of the letters: the rest
      // is still being composed, and text committed now would land before
      // the chosen words. The character is dropped.
      return true;
    }
  } else {
    std::string text = take_composition_text();
    drop_code();
    commit_text(text, now, true);
  }
  if (c == U' ') return true;
  std::optional<std::string> punct = punctuation_for(c, mods);
  commit_text(punct ? *punct : keys::char_text(c), now, true);
  return true;
}

}  // namespace kovra
