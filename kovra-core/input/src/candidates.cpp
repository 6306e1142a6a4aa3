// Rebuilding the candidates after every change of the typed code, the
// automatic commits of Wubi, and paging through the list.
#include <algorithm>
#include <cstdint>

#include "kovra/input/processor.h"

namespace kovra {

namespace {

constexpr std::size_t kQueryLimit = 40;
constexpr std::size_t kGuessLimit = 5;
constexpr std::size_t kDecodeLimit = 120;

// The page start nearest to `target` that shows a page: 0 for a short list,
// else between the first page and the start of the last one.
std::size_t clamp_page_start(std::int64_t target, std::size_t n, std::size_t size) {
  if (size == 0) size = 1;
  if (n <= size || target < 0) return 0;
  const std::size_t last = (n - 1) - ((n - 1) % size);
  return std::min(static_cast<std::size_t>(target), last);
}

}  // namespace

void Processor::refresh_candidates(double now) {
  if (settings.input_scheme == InputScheme::Pinyin) {
    std::int32_t context_id = 0;
    std::string context_text;
    if (!segments.empty()) {
      context_id = static_cast<std::int32_t>(segments.back().last_id);
      context_text = segments.back().last_word;
    } else if (engine.pinyin_context && now - engine.pinyin_context->time <= engine.context_window) {
      context_id = static_cast<std::int32_t>(engine.pinyin_context->word_id);
      context_text = engine.pinyin_context->word;
    }
    PinyinLm* model = pinyin_model();
    pinyin_rows.clear();
    if (model) pinyin_rows = model->decode(code, context_id, context_text, segments.empty(), kDecodeLimit);
    candidates.clear();
    candidates.reserve(pinyin_rows.size());
    for (std::size_t i = 0; i < pinyin_rows.size(); ++i) {
      Candidate c;
      c.text = pinyin_rows[i].text;
      c.source = kSourcePinyin;
      c.index = static_cast<std::uint32_t>(i);
      c.from_pinyin = true;
      candidates.push_back(std::move(c));
    }
    show_panel(now);
    return;
  }

  sync_switches();
  candidates = engine.query(code, kQueryLimit, now);
  const bool four = code.size() == 4;
  const bool outside_z = !code.empty() && code.front() != 'z';

  // A full code with one table word is as good as selected.
  if (settings.auto_commit_unique_code && four && candidates.size() == 1 && !candidates.front().from_pinyin &&
      !engine.is_pinyin_prefix(code)) {
    Candidate only = candidates.front();
    auto_commit = true;
    commit_candidate(std::move(only), now);
    auto_commit = false;
    return;
  }
  if (settings.auto_commit_dominant_code && !candidates.empty() && engine.is_dominant(code, candidates)) {
    Candidate first = candidates.front();
    auto_commit = true;
    commit_candidate(std::move(first), now);
    auto_commit = false;
    return;
  }
  if (settings.guess_empty_four_letter_code && candidates.empty() && four && outside_z &&
      !engine.is_pinyin_prefix(code)) {
    std::vector<Candidate> guesses = engine.guess_code(code, kGuessLimit);
    if (!guesses.empty()) {
      candidates = std::move(guesses);
      show_panel(now);
      return;
    }
  }
  if (settings.clear_empty_four_letter_code && candidates.empty() && code.size() >= 4 && outside_z &&
      !engine.is_pinyin_prefix(code)) {
    code.clear();
    page_start = 0;
    end_composition();
    return;
  }
  show_panel(now);
}

void Processor::page_by(int delta, double now) {
  const auto size = static_cast<std::size_t>(std::max<std::int64_t>(settings.candidates_per_page, 1));
  const std::int64_t target = static_cast<std::int64_t>(page_start) + delta * static_cast<std::int64_t>(size);
  const std::size_t start = clamp_page_start(target, candidates.size(), size);
  if (start == page_start) return;
  page_start = start;
  show_panel(now);
}

bool Processor::page_by_key(const Key& key, double now) {
  engine.break_chain(now);
  if (!associations.empty()) {
    associations.clear();
    if (!composing()) push(ActionHidePanel{});
  }
  if (mode == Mode::English || !composing()) return false;
  stats.record_key(now);
  int delta = 0;
  switch (key.kind) {
    case Key::Kind::Left:
    case Key::Kind::Up:
    case Key::Kind::PageUp:
      delta = -1;
      break;
    case Key::Kind::Right:
    case Key::Kind::Down:
    case Key::Kind::PageDown:
      delta = 1;
      break;
    default:
      return true;
  }
  page_by(delta, now);
  return true;
}

}  // namespace kovra
