// Rebuilding the candidates after every change of the typed code, the
// automatic commits of Wubi, and paging through the list.
#include <algorithm>
#include <cstdint>

#include "kovra/input/processor.h"

namespace kovra {

namespace {

// Rebuilds the candidate list after the typed code changes, and pages through it. For Pinyin,
// refresh_candidates decodes the code with the language model and makes one candidate per decoded
// row. It takes its context from the last chosen segment, or else from the engine's recent word
// while that is within the context window. For Wubi it queries the engine, then may commit
// automatically, guess candidates for an empty four-letter code, or clear the code, before showing
// the panel. page_by moves page_start by whole pages, and page_by_key maps arrow and page keys
// onto it.
constexpr std::size_t kQueryLimit = 40;
constexpr std::size_t kGuessLimit = 5;
constexpr std::size_t kDecodeLimit = 120;

// The page start nearest to `target` that shows a page: 0 for a short list,
// else between the first page and the start of the last one.
std::size_t clamp_page_start(std::int64_t target, std::size_t n, std::size_t size) {
  // A zero page size counts as one, so the modulo below never divides by zero.
  if (size == 0) size = 1;
  if (n <= size || target < 0) return 0;
  // Start of the last page, e.g. n=23, size=9: 22 - 22%9 = 18, so a target of 27 clamps to 18.
  const std::size_t last = (n - 1) - ((n - 1) % size);
  return std::min(static_cast<std::size_t>(target), last);
}

}  // namespace

void Processor::refresh_candidates(double now) {
  Composition& comp = composition;
  if (settings.input_scheme == InputScheme::Pinyin) {
    std::int32_t context_id = 0;
    std::string context_text;
    if (!comp.segments.empty()) {
      context_id = static_cast<std::int32_t>(comp.segments.back().last_id);
      context_text = comp.segments.back().last_word;
    } else if (engine.pinyin_context && now - engine.pinyin_context->time <= engine.context_window) {
      context_id = static_cast<std::int32_t>(engine.pinyin_context->word_id);
      context_text = engine.pinyin_context->word;
    }
    PinyinLm* model = pinyin_model();
    comp.pinyin_rows.clear();
    // Without a model, pinyin_rows stays empty and so does the candidate list.
    if (model)
      comp.pinyin_rows = model->decode(comp.code, context_id, context_text, comp.segments.empty(), kDecodeLimit);
    comp.candidates.clear();
    comp.candidates.reserve(comp.pinyin_rows.size());
    for (std::size_t i = 0; i < comp.pinyin_rows.size(); ++i) {
      Candidate c;
      c.text = comp.pinyin_rows[i].text;
      c.source = kSourcePinyin;
      // index ties each candidate to its row in pinyin_rows, which is kept beside the list.
      c.index = static_cast<std::uint32_t>(i);
      c.from_pinyin = true;
      comp.candidates.push_back(std::move(c));
    }
    show_panel(now);
    return;
  }

  sync_switches();
  comp.candidates = engine.query(comp.code, kQueryLimit, now);
  const bool four = comp.code.size() == 4;
  // Codes beginning with 'z' are never guessed for or cleared below.
  const bool outside_z = !comp.code.empty() && comp.code.front() != 'z';

  // A full code with one table word is as good as selected.
  if (settings.auto_commit_unique_code && four && comp.candidates.size() == 1 && !comp.candidates.front().from_pinyin &&
      !engine.is_pinyin_prefix(comp.code)) {
    commit_automatically(comp.candidates.front(), now);
    return;
  }
  if (settings.auto_commit_dominant_code && !comp.candidates.empty() &&
      engine.is_dominant(comp.code, comp.candidates)) {
    commit_automatically(comp.candidates.front(), now);
    return;
  }
  if (settings.guess_empty_four_letter_code && comp.candidates.empty() && four && outside_z &&
      !engine.is_pinyin_prefix(comp.code)) {
    std::vector<Candidate> guesses = engine.guess_code(comp.code, kGuessLimit);
    if (!guesses.empty()) {
      comp.candidates = std::move(guesses);
      show_panel(now);
      return;
    }
  }
  // Unlike guessing, which needs exactly four letters, clearing applies to any code of four or
  // more letters.
  if (settings.clear_empty_four_letter_code && comp.candidates.empty() && comp.code.size() >= 4 && outside_z &&
      !engine.is_pinyin_prefix(comp.code)) {
    comp.code.clear();
    comp.page_start = 0;
    end_composition();
    return;
  }
  show_panel(now);
}

void Processor::page_by(int delta, double now) {
  Composition& comp = composition;
  const auto size = static_cast<std::size_t>(std::max<std::int64_t>(settings.candidates_per_page, 1));
  // E.g. page_start 9, size 9, delta -1 gives target 0.
  const std::int64_t target = static_cast<std::int64_t>(comp.page_start) + delta * static_cast<std::int64_t>(size);
  const std::size_t start = clamp_page_start(target, comp.candidates.size(), size);
  // When the page stays the same, the panel is not redrawn.
  if (start == comp.page_start) return;
  comp.page_start = start;
  show_panel(now);
}

void Processor::page_by_key(const Key& key, double now) {
  engine.break_chain(now);
  drop_associations();
  stats.record_key(now);
  switch (key.kind) {
    case Key::Kind::Left:
    case Key::Kind::Up:
    case Key::Kind::PageUp:
      page_by(-1, now);
      return;
    case Key::Kind::Right:
    case Key::Kind::Down:
    case Key::Kind::PageDown:
      page_by(1, now);
      return;
    default:
      return;  // Home, End and Other are eaten and do nothing more
  }
}

}  // namespace kovra
