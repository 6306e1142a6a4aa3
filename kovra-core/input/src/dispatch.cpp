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

// A Backspace this soon after a commit takes the commit back.
constexpr double kRetractionWindow = 3.0;
constexpr std::size_t kRequeryLimit = 40;

}  // namespace

void Processor::note_latin_run(const Key& key, const Mods& mods) {
  caret.latin_run = key.is_char() && keys::shift_alone(mods) && mode == Mode::Chinese && composition.code.empty() &&
                    (keys::is_ascii_letter(key.ch) || caret.latin_run);
}

void Processor::status_indicator(std::string_view text) {
  if (settings.show_mode_indicator) push(ActionIndicator{std::string(text)});
}

void Processor::handle_key(KeyCommand command, const Key& key, const Mods& mods, double now) {
  if (command == KeyCommand::WidthUndo) {
    // Shift was still held from Shift+Space: the user meant a space and a
    // capital, not a width switch. The key then counts in the state the
    // undo leaves.
    (void)choose(UserSwitch::FullWidth, *width.prev, now);
    width.prev.reset();
    commit_text(" ", now, true);
    command = classify_key(key, mods, now);
  }
  width.prev.reset();
  note_latin_run(key, mods);
  shift.mark_chord(mods.shift, now);
  if (command == KeyCommand::Pass) {
    // Only after an undo: the character goes out as text.
    drop_associations();
    commit_text(keys::char_text(key.ch), now, true);
    return;
  }

  Composition& comp = composition;
  switch (command) {
    // A toggle flips what the user chose, which may differ from what the
    // word being typed is typed in (a choice made elsewhere waits for it).
    case KeyCommand::TogglePunctuation: {
      const bool on = !choice(UserSwitch::Punctuation).on;
      if (choose(UserSwitch::Punctuation, on, now) && mode == Mode::Chinese) status_indicator(on ? "，。" : ",.");
      return;
    }
    case KeyCommand::ToggleGloss: {
      const bool on = !choice(UserSwitch::Gloss).on;
      if (!choose(UserSwitch::Gloss, on, now)) return;
      status_indicator(on ? "英文 开" : "英文 关");
      if (composing()) show_panel(now);
      return;
    }
    case KeyCommand::ToggleTraditional: {
      const bool on = !choice(UserSwitch::Traditional).on;
      if (!choose(UserSwitch::Traditional, on, now)) return;
      status_indicator(on ? "繁" : "简");
      if (composing()) show_panel(now);
      return;
    }
    case KeyCommand::ToggleScheme:
      toggle_scheme(now);
      return;
    case KeyCommand::AddToVocab: {
      const PageGloss glossed = *comp.page_gloss;
      if (vocab.add(glossed.word, glossed.entry, now))
        status_indicator("已加入生词本");
      else if (vocab.contains(glossed.word))
        status_indicator("已在生词本");
      show_panel(now);
      return;
    }
    case KeyCommand::DeleteCandidate:
      delete_or_demote_candidate(key.is_char() ? keys::digit_1_to_9(key.ch) - 1 : 0, now);
      return;
    case KeyCommand::WidthSwitch: {
      const bool on = !choice(UserSwitch::FullWidth).on;
      if (!choose(UserSwitch::FullWidth, on, now)) return;
      width.time = now;
      width.prev = !on;
      width.hint_shown = true;
      status_indicator(on ? "全角" : "半角");
      return;
    }
    case KeyCommand::PageKey:
      page_by_key(key, now);
      return;
    case KeyCommand::CompletionKey:
      completion_key(key, now);
      return;
    case KeyCommand::DismissAssociations:
      drop_associations();
      return;
    case KeyCommand::CancelCode:
      stats.record_key(now);
      if (!comp.code.empty()) stats.record_code_abandon(now);
      drop_code();
      return;
    case KeyCommand::CommitCode: {
      drop_associations();
      std::string text = take_composition_text();
      stats.record_key(now);
      drop_code();
      if (settings.enter_action == EnterAction::CommitCode) commit_text(text, now, true);
      return;
    }
    case KeyCommand::BackspaceCandidates:
      drop_associations();
      if (!mods.alt) note_backspace(now);  // Alt+Backspace edits in the application
      return;
    case KeyCommand::BackspaceCode:
      drop_associations();
      stats.record_backspace(true, now);
      if (settings.input_scheme == InputScheme::Pinyin && comp.code.size() == 1 && !comp.segments.empty()) {
        comp.code = std::move(comp.segments.back().code);
        comp.segments.pop_back();
      } else {
        comp.code.pop_back();
      }
      comp.candidates.clear();
      comp.pinyin_rows.clear();
      comp.page_start = 0;
      if (!comp.code.empty()) {
        push_composition();
        refresh_candidates(now);
      } else {
        stats.record_code_abandon(now);
        push(ActionHidePanel{});
        push(ActionComposition{});
      }
      return;
    case KeyCommand::SwallowKey:
      drop_associations();
      return;
    default:
      handle_char(command, key.ch, mods, now);
      return;
  }
}

void Processor::toggle_scheme(double now) {
  // The other of what the user chose: a word begun in the scheme the user
  // goes back to goes on in it; one in the other scheme means nothing there.
  const bool pinyin = !choice(UserSwitch::Pinyin).on;
  // A key that ran late: the later choice stands, and nothing is dropped.
  if (!Choice{pinyin, now}.later_than(choice(UserSwitch::Pinyin))) return;
  if (pinyin != switch_value(UserSwitch::Pinyin)) {
    if (composing()) drop_code();
    engine.break_chain(now);
  }
  drop_associations();
  (void)choose(UserSwitch::Pinyin, pinyin, now);
  // Always shown: the scheme decides what every following letter does.
  push(ActionIndicator{pinyin ? "拼" : "五"});
}

void Processor::delete_or_demote_candidate(std::size_t index, double now) {
  Composition& comp = composition;
  const std::size_t i = index + comp.page_start;
  if (i >= comp.candidates.size()) return;
  if (!engine.wubi) return;
  const std::string text = comp.candidates[i].text;
  if (settings.input_scheme == InputScheme::Pinyin) {
    // The typed letters are Pinyin, not a Wubi code: nothing may be demoted
    // under them. A word of the user's own is removed; the decoder's
    // candidates are then rebuilt as they were.
    if (!engine.user_dict.find(text)) return;
    engine.remove_word(text);
    comp.candidates.clear();
    comp.pinyin_rows.clear();
    refresh_candidates(now);
    status_indicator("已删除");
    return;
  }
  // A look-up code lists Pinyin and reverse look-up words, which nothing
  // learned or demoted ever moves: there is nothing to do under it.
  if (is_lookup_code(comp.code)) return;
  const bool demoted = engine.delete_or_demote(comp.code, text, now);
  comp.candidates = engine.query(comp.code, kRequeryLimit, now);
  show_panel(now);
  status_indicator(demoted ? "已后移" : "已删除");
}

void Processor::note_backspace(double now) {
  stats.record_backspace(false, now);
  Retraction& r = retraction;
  std::optional<LastCommit> commit = std::exchange(r.last_commit, std::nullopt);
  if (commit && now - commit->time < kRetractionWindow) {
    const std::size_t chars = utf8_to_u32(commit->text).size();
    r.active = true;
    r.left = chars > 0 ? chars - 1 : 0;
    r.time = now;
    r.retracted = Retracted{commit->code, commit->text, now};
    stats.record_retraction(commit->automatic, now);
    stats.record_commit_backspace(now);
  } else if (r.active && r.left > 0 && now - r.time < kRetractionWindow) {
    stats.record_commit_backspace(now);
    --r.left;
    r.time = now;
  } else {
    r.active = false;
  }
  hints.chars.clear();
  engine.break_chain(now);
}

}  // namespace kovra
