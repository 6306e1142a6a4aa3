// Committing a candidate, and everything one commit teaches: learned
// frequencies, the phrase chain, statistics, the Backspace retraction
// counters, the phrase hint, the gloss flash and the learned Pinyin words.
#include <algorithm>
#include <string>
#include <utility>

#include "chars.h"
#include "kovra/base/text.h"
#include "kovra/input/processor.h"

namespace kovra {

namespace {

// A commit after a retraction counts as a re-pick or a re-type only this long.
constexpr double kRetractionOutcomeWindow = 15.0;
// Single characters further apart than this are no longer one word being typed.
constexpr double kHintCharGap = 3.0;
// At most one phrase hint in this time.
constexpr double kHintPause = 8.0;
// Only the newest four single characters are kept, so a hinted phrase has two to four characters.
constexpr std::size_t kHintCharsMax = 4;
// A phrase's hint is shown at most twice in all; the count per phrase lives in hints.shown.
constexpr std::uint8_t kHintsPerPhrase = 2;

}  // namespace

// Concatenates the segment texts in order and empties the vector, so the composition no longer
// holds the segments once their text has been taken for the commit.
std::string join_texts(std::vector<PinyinSegment>& segments) {
  std::string out;
  for (const PinyinSegment& s : segments) out += s.text;
  segments.clear();
  return out;
}

void append_chars(std::span<const char32_t> chars, std::string& text) {
  for (char32_t c : chars) utf8_append(text, c);
}

// Both settings must be on; the badge is the committed text, an arrow and the English of its gloss
// entry, pushed as an indicator.
void Processor::flash_gloss(std::string_view text) {
  if (!settings.show_gloss || !settings.gloss_flash_on_commit) return;
  if (std::optional<GlossEntry> entry = gloss_for(text)) {
    std::string badge(text);
    badge += " \u2192 ";
    badge += entry->english;
    push(ActionIndicator{std::move(badge)});
  }
}

namespace {

// The phrase hint: when the last few single characters, typed one by one,
// form a word that has a shorter code of its own, show that code once or twice.
void phrase_hint(Processor& p, std::string_view code, std::string_view text, double now) {
  // Only a commit of exactly one scalar value from a non-empty code continues the run; anything
  // else resets it, since only characters typed one by one can add up to a phrase typed the long
  // way.
  std::u32string chars = utf8_to_u32(text);
  if (chars.size() != 1 || code.empty()) {
    p.hints.chars.clear();
    return;
  }
  // A pause longer than kHintCharGap since the previous character starts a new run.
  if (!p.hints.chars.empty() && now - p.hints.chars.back().time > kHintCharGap) p.hints.chars.clear();
  // Each character is counted as its code length plus one key, so a 3-letter code counts as 4
  // keys.
  p.hints.chars.push_back(HintChar{static_cast<std::uint32_t>(code.size() + 1), chars.front(), now});
  if (p.hints.chars.size() > kHintCharsMax) p.hints.chars.erase(p.hints.chars.begin());

  // Characters are recorded even with hints off; showing needs the setting, eight seconds since
  // the last hint and at least two characters.
  if (!p.settings.phrase_hints || now - p.hints.last_time < kHintPause || p.hints.chars.size() < 2) return;
  const std::size_t count = p.hints.chars.size();
  // Longest run first: with four characters it tries all four, then the last three, then the last
  // two; the first phrase that qualifies is shown and the function returns, so longer phrases win.
  for (std::size_t k = count; k >= 2; --k) {
    std::string phrase;
    std::uint64_t typed = 0;
    for (std::size_t i = count - k; i < count; ++i) {
      const char32_t ch = p.hints.chars[i].ch;
      append_chars(std::span<const char32_t>(&ch, 1), phrase);
      typed += p.hints.chars[i].keys;
    }
    if (auto it = p.hints.shown.find(phrase); it != p.hints.shown.end() && it->second >= kHintsPerPhrase) continue;
    if (!p.engine.knows_word(phrase)) continue;
    std::optional<std::string> phrase_code = p.engine.char_code(phrase);
    if (!phrase_code || phrase_code->empty()) continue;
    // Hints only when the phrase code saves at least three keys. Example: four characters with
    // 3-letter codes count 16 keys, and a 4-letter phrase code needs 4 + 3 = 7 ≤ 16, so it
    // qualifies; two characters with 1-letter codes count 4, and 4 + 3 = 7 > 4 skips.
    if (phrase_code->size() + 3 > typed) continue;
    // Only one page is queried (at least one candidate), so a hint is given only when the phrase
    // appears on the first page of its code.
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(p.settings.candidates_per_page, 1));
    std::vector<Candidate> listed = p.engine.query(*phrase_code, limit, now);
    auto found = std::find_if(listed.begin(), listed.end(), [&](const Candidate& c) { return c.text == phrase; });
    if (found == listed.end()) continue;
    const auto position = static_cast<std::size_t>(found - listed.begin());
    std::string badge = phrase;
    badge += ' ';
    badge += *phrase_code;
    // First place needs no number; otherwise the 1-based position follows, so the third candidate
    // adds " 3".
    if (position > 0) {
      badge += ' ';
      badge += std::to_string(position + 1);
    }
    p.push(ActionIndicator{std::move(badge)});
    p.stats.record_phrase_hint(now);
    // The counter stops at 0xFF so it cannot wrap back to zero.
    std::uint8_t& shown = p.hints.shown[phrase];
    if (shown < 0xFF) ++shown;
    p.hints.last_time = now;
    // Clearing the run stops the same characters from producing another hint.
    p.hints.chars.clear();
    return;
  }
}

}  // namespace

// The flag is set only for the duration of this one commit, so LastCommit and the associations'
// no_first can see that the commit was automatic.
void Processor::commit_automatically(Candidate candidate, double now) {
  composition.auto_commit = true;
  commit_candidate(std::move(candidate), now);
  composition.auto_commit = false;
}

void Processor::commit_candidate(Candidate candidate, double now) {
  Composition& comp = composition;
  if (settings.input_scheme == InputScheme::Wubi) {
    // The code is taken and emptied before sync_switches and the rest of the commit run.
    const std::string taken = std::exchange(comp.code, std::string());
    sync_switches();
    engine.record_choice(taken, candidate.text, now);

    // A pending retraction is consumed by this commit either way. Within 15 s, the same code with
    // different text forgets the retracted choice and counts a re-pick, and a different code
    // counts a re-type. The same code with the same text counts nothing.
    if (std::optional<Retracted> r = std::exchange(retraction.retracted, std::nullopt);
        r && now - r->time < kRetractionOutcomeWindow && !taken.empty()) {
      if (r->code == taken) {
        if (r->text != candidate.text) {
          engine.forget_choice(r->code, r->text);
          stats.record_retract_repick(now);
        }
      } else {
        stats.record_retract_retype(now);
      }
    }
    retraction.active = false;
    // A commit without a code leaves nothing for a later Backspace to retract.
    if (taken.empty())
      retraction.last_commit.reset();
    else
      retraction.last_commit = LastCommit{taken, candidate.text, now, comp.auto_commit};

    comp.candidates.clear();
    comp.page_start = 0;
    push(ActionHidePanel{});
    push(ActionComposition{});
    commit_text(candidate.text, now, false);
    engine.note_commit(candidate.text, candidate.from_pinyin, now);
    stats.record_commit(candidate.text, candidate.index, candidate.from_pinyin, now);
    flash_gloss(candidate.text);
    // phrase_hint gets the taken code; an empty code resets the hint run.
    phrase_hint(*this, taken, candidate.text, now);
    show_associations(now);
    return;
  }

  // Pinyin: the decoder row behind the candidate, when it is still the same one.
  std::optional<PinyinChoice> row;
  // The row is used only if the index is in range and the texts still match, since the candidate
  // may come from an older list.
  if (candidate.index < comp.pinyin_rows.size() && comp.pinyin_rows[candidate.index].text == candidate.text)
    row = comp.pinyin_rows[candidate.index];
  // Without a matching row, the segments and the text are committed as they are, and nothing is
  // learned.
  if (!row) {
    std::string text = join_texts(comp.segments) + candidate.text;
    comp.clear();
    push(ActionHidePanel{});
    push(ActionComposition{});
    commit_text(text, now, false);
    return;
  }

  sync_switches();
  const std::string typed = comp.code;
  // consumed is clamped to the typed length so the substr calls below stay in range. Example:
  // typed "nihaoma" with consumed 5 leaves "ma" as the rest.
  const std::size_t covered = static_cast<std::size_t>(std::min<std::uint64_t>(row->consumed, typed.size()));
  // Learned words and pairs follow the user's learning switches; with
  // learning off nothing is learned and pinyin-user.tsv is never written.
  PinyinLm* model = (pinyin_lm && engine.learn_pinyin_words) ? &*pinyin_lm : nullptr;

  // The first candidate covering all of the input, or a sentence, is what the decoder already
  // offers first, so only other picks are recorded as words.
  const bool top_whole = candidate.index == 0 && (row->consumed >= typed.size() || row->sentence);
  if (!top_whole && model) model->user_words().record_word(row->pinyin, row->text);

  // Context is the last word of the previous segment in this composition; failing that, the last
  // committed Pinyin word, if it is still within context_window.
  std::string context;
  if (!comp.segments.empty()) {
    context = comp.segments.back().last_word;
  } else if (engine.pinyin_context && now - engine.pinyin_context->time <= engine.context_window) {
    context = engine.pinyin_context->word;
  }
  // A pair is recorded only for a pick that is not the first and not a sentence, and only when
  // there is a context word.
  if (candidate.index != 0 && !row->sentence && !context.empty() && model)
    model->user_words().record_pair(context, row->text);

  // Part of the input is still uncovered: the chosen part becomes a segment, the rest becomes the
  // new code, and candidates are rebuilt; nothing is committed yet.
  if (covered < typed.size()) {
    comp.segments.push_back(
        PinyinSegment{row->text, typed.substr(0, covered), row->pinyin, row->last_id, row->last_word});
    comp.code = typed.substr(covered);
    comp.candidates.clear();
    comp.pinyin_rows.clear();
    comp.page_start = 0;
    push_composition();
    refresh_candidates(now);
    return;
  }

  // Segment Pinyin is joined with apostrophes, e.g. "ni'hao".
  std::string pinyin;
  for (const PinyinSegment& s : comp.segments) {
    if (!pinyin.empty()) pinyin += '\'';
    pinyin += s.pinyin;
  }
  const bool had_segments = !comp.segments.empty();
  std::string text = join_texts(comp.segments) + row->text;
  if (model) {
    // A word built from several segments is learned whole, e.g. "ni'hao" plus the row's "ma" gives
    // "ni'hao'ma".
    if (had_segments) {
      if (!pinyin.empty()) pinyin += '\'';
      pinyin += row->pinyin;
      model->user_words().record_word(pinyin, text);
    }
    // The caches are cleared and the user words saved once for each finished Pinyin word, and only
    // when learning is on.
    model->clear_caches();
    model->user_words().save();
  }
  comp.clear();
  push(ActionHidePanel{});
  push(ActionComposition{});
  commit_text(text, now, false);
  // The chain is broken, and then the context is set from the row's last word so that the next
  // Pinyin word can use it.
  engine.break_chain(now);
  if (row->last_word.empty())
    engine.pinyin_context.reset();
  else
    engine.pinyin_context = PinyinContext{row->last_word, row->last_id, now};
  stats.record_commit(text, candidate.index, true, now);
  flash_gloss(text);
  // Pinyin commits do not feed the phrase hint, so its run is reset.
  hints.chars.clear();
}

}  // namespace kovra
