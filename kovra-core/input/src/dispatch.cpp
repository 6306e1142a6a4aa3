// Dispatch of one key: the Ctrl shortcuts, the Shift+Space width switch,
// paging keys, Escape, Enter, Backspace and Delete; characters go on to the
// character input. Also the Backspace retraction bookkeeping.
#include <algorithm>
#include <utility>

#include "chars.h"
#include "kovra/base/text.h"
#include "kovra/input/processor.h"

namespace kovra {

namespace {

constexpr double kStalePress = 5.0;
// A Backspace this soon after a commit takes the commit back.
constexpr double kRetractionWindow = 3.0;
constexpr std::size_t kRequeryLimit = 40;

}  // namespace

void Processor::mark_shift_chord(const Mods& mods, double now) {
  if (shift_pending && now - shift_press_time > kStalePress) {
    shift_pending = false;
    shift_chord = false;
  }
  if (shift_pending || mods.shift) shift_chord = true;
}

void Processor::status_indicator(std::string_view text) {
  if (settings.show_mode_indicator) push(ActionIndicator{std::string(text)});
}

bool Processor::handle_key(const Key& key, const Mods& mods, double now) {
  using keys::ctrl_alone;
  latin_run = key.is_char() && keys::shift_alone(mods) && mode == Mode::Chinese && code.empty() &&
              (keys::is_ascii_letter(key.ch) || latin_run);
  mark_shift_chord(mods, now);

  if (ctrl_alone(mods) && key.is_char()) {
    const char32_t c = key.ch;
    if (c == U'.' || c == U'>') {
      settings.chinese_punctuation_enabled = !settings.chinese_punctuation_enabled;
      if (mode == Mode::Chinese) status_indicator(settings.chinese_punctuation_enabled ? "，。" : ",.");
      return true;
    }
    if (mods.shift && (c == U'E' || c == U'e')) {
      const bool was_on = settings.show_gloss;
      settings.show_gloss = !was_on;
      if (!was_on) open_gloss_table();
      status_indicator(settings.show_gloss ? "英文 开" : "英文 关");
      if (composing()) show_panel(now);
      return true;
    }
    if (mods.shift && (c == U'F' || c == U'f')) {
      settings.traditional_output = !settings.traditional_output;
      status_indicator(settings.traditional_output ? "繁" : "简");
      if (composing()) show_panel(now);
      return true;
    }
    if (mods.shift && (c == U'P' || c == U'p')) {
      toggle_scheme(now);
      return true;
    }
    if (!mods.shift && (c == U'B' || c == U'b') && composing() && page_gloss) {
      const PageGloss glossed = *page_gloss;
      if (vocab.add(glossed.word, glossed.entry, now))
        status_indicator("已加入生词本");
      else if (vocab.contains(glossed.word))
        status_indicator("已在生词本");
      show_panel(now);
      return true;
    }
    const std::size_t digit = keys::digit_1_to_9(c);
    if (digit != 0 && composing() && static_cast<std::int64_t>(digit) <= settings.candidates_per_page) {
      delete_or_demote_candidate(digit - 1, now);
      return true;
    }
    return false;
  }
  if (ctrl_alone(mods) && (key.kind == Key::Kind::Backspace || key.kind == Key::Kind::Delete)) {
    if (!composing()) return false;
    delete_or_demote_candidate(0, now);
    return true;
  }

  if (key.is_char() && key.ch == U' ' && keys::shift_alone(mods) && mode == Mode::Chinese && code.empty() &&
      candidates.empty() && !last_alnum && !latin_run) {
    width_toggle_time = now;
    width_toggle_prev = settings.full_width;
    settings.full_width = !settings.full_width;
    width_hint_shown = true;
    status_indicator(settings.full_width ? "全角" : "半角");
    return true;
  }

  if (mods.ctrl || mods.meta) return false;
  if (key.is_char()) return handle_char(key.ch, mods, now);

  switch (key.kind) {
    case Key::Kind::Left:
    case Key::Kind::Right:
    case Key::Kind::Up:
    case Key::Kind::Down:
    case Key::Kind::PageUp:
    case Key::Kind::PageDown:
    case Key::Kind::Home:
    case Key::Kind::End:
    case Key::Kind::Other:
      return page_by_key(key, now);
    default:
      break;
  }

  // Backspace, Delete, Enter, Tab, Escape.
  if (mode == Mode::English && associations.empty()) return handle_english(key, now);
  if (!associations.empty()) {
    associations.clear();
    if (!composing()) push(ActionHidePanel{});
    if (key.kind == Key::Kind::Escape) return true;
  }
  switch (key.kind) {
    case Key::Kind::Escape:
      if (!composing()) return false;
      stats.record_key(now);
      if (!code.empty()) stats.record_code_abandon(now);
      drop_code();
      return true;
    case Key::Kind::Enter: {
      if (code.empty()) return false;
      std::string text = take_composition_text();
      stats.record_key(now);
      drop_code();
      if (settings.enter_action == EnterAction::CommitCode) commit_text(text, now, true);
      return true;
    }
    case Key::Kind::Backspace:
      if (code.empty()) {
        // Alt+Backspace is an editing command of its own (undo in many
        // programs), not the deletion of a committed character.
        if (!mods.alt) note_backspace(now);
        return !candidates.empty();
      }
      stats.record_backspace(true, now);
      if (settings.input_scheme == InputScheme::Pinyin && code.size() == 1 && !segments.empty()) {
        code = std::move(segments.back().code);
        segments.pop_back();
      } else {
        code.pop_back();
      }
      candidates.clear();
      pinyin_rows.clear();
      page_start = 0;
      if (!code.empty()) {
        push_composition();
        refresh_candidates(now);
      } else {
        stats.record_code_abandon(now);
        push(ActionHidePanel{});
        push(ActionComposition{});
      }
      return true;
    case Key::Kind::Delete:
      return composing();
    default:
      return false;
  }
}

void Processor::toggle_scheme(double now) {
  if (composing()) {
    drop_code();
  }
  if (!associations.empty()) {
    associations.clear();
    if (!composing()) push(ActionHidePanel{});
  }
  engine.break_chain(now);
  settings.input_scheme = settings.input_scheme == InputScheme::Wubi ? InputScheme::Pinyin : InputScheme::Wubi;
  // Always shown: the scheme decides what every following letter does.
  push(ActionIndicator{settings.input_scheme == InputScheme::Pinyin ? "拼" : "五"});
}

void Processor::delete_or_demote_candidate(std::size_t index, double now) {
  const std::size_t i = index + page_start;
  if (i >= candidates.size()) return;
  if (!engine.wubi) return;
  const std::string text = candidates[i].text;
  if (settings.input_scheme == InputScheme::Pinyin) {
    // The typed letters are Pinyin, not a Wubi code: nothing may be demoted
    // under them. A word of the user's own is removed; the decoder's
    // candidates are then rebuilt as they were.
    if (!engine.user_dict.find(text)) return;
    engine.remove_word(text);
    candidates.clear();
    pinyin_rows.clear();
    refresh_candidates(now);
    status_indicator("已删除");
    return;
  }
  const bool demoted = engine.delete_or_demote(code, text, now);
  candidates = engine.query(code, kRequeryLimit, now);
  show_panel(now);
  status_indicator(demoted ? "已后移" : "已删除");
}

void Processor::note_backspace(double now) {
  stats.record_backspace(false, now);
  std::optional<LastCommit> commit = std::exchange(last_commit, std::nullopt);
  if (commit && now - commit->time < kRetractionWindow) {
    const std::size_t chars = utf8_to_u32(commit->text).size();
    retraction_active = true;
    retraction_left = chars > 0 ? chars - 1 : 0;
    retraction_time = now;
    retracted = Retracted{commit->code, commit->text, now};
    stats.record_retraction(commit->automatic, now);
    stats.record_commit_backspace(now);
  } else if (retraction_active && retraction_left > 0 && now - retraction_time < kRetractionWindow) {
    stats.record_commit_backspace(now);
    --retraction_left;
    retraction_time = now;
  } else {
    retraction_active = false;
  }
  hint_chars.clear();
  engine.break_chain(now);
}

}  // namespace kovra
