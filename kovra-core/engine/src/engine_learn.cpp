// Phrase codes and automatic phrase learning from consecutive commits.
#include <algorithm>
#include <array>
#include <limits>

#include "engine_detail.h"
#include "kovra/base/text.h"
#include "kovra/engine/engine.h"

namespace kovra {

using engine_detail::is_stop_char;
using engine_detail::is_surname_char;
using engine_detail::split_chars;

std::optional<std::string> Engine::phrase_code(std::string_view text) const { return phrase_code_with(text, nullptr); }

std::optional<std::string> Engine::phrase_code_with(std::string_view text, CharCodeMemo* memo) const {
  if (!utf8_valid(text)) return std::nullopt;
  // Only the first three characters and the last one give letters, but
  // every character needs a code.
  std::array<std::string_view, 4> codes;  // first three, then the last
  std::array<std::string, 4> owned;       // their storage without a memo
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    utf8_next(text, pos);
    const std::string_view ch = text.substr(start, pos - start);
    const std::size_t slot = n < 3 ? n : 3;
    if (memo) {
      auto [it, fresh] = memo->try_emplace(ch);
      if (fresh) it->second = char_code(ch);
      if (!it->second || it->second->empty()) return std::nullopt;
      codes[slot] = *it->second;
    } else {
      std::optional<std::string> code = char_code(ch);
      if (!code || code->empty()) return std::nullopt;
      owned[slot] = std::move(*code);
      codes[slot] = owned[slot];
    }
    ++n;
  }
  if (n < 2) return std::nullopt;
  std::string out;
  out.reserve(4);
  if (n == 2) {
    if (codes[0].size() < 2 || codes[1].size() < 2) return std::nullopt;
    out.append(codes[0].substr(0, 2)).append(codes[1].substr(0, 2));
  } else if (n == 3) {
    if (codes[2].size() < 2) return std::nullopt;
    out.append(codes[0].substr(0, 1)).append(codes[1].substr(0, 1)).append(codes[2].substr(0, 2));
  } else {
    for (std::string_view c : codes) out.append(c.substr(0, 1));  // the fourth slot holds the last
  }
  // A character code from a damaged user file may hold other bytes; such a
  // word has no code the Wubi table could answer.
  if (!is_valid_wubi_code(out)) return std::nullopt;
  return out;
}

void Engine::break_chain(double now) {
  pinyin_context.reset();
  const double t = history.empty() ? now : history.back().time;
  learn_phrases(std::nullopt, t, false);
  history.clear();
}

void Engine::note_commit(std::string_view text, bool from_pinyin, double now) {
  if (text.empty() || !utf8_valid(text) || !is_all_han(text)) {
    break_chain(now);
    return;
  }
  if (!history.empty() && now - history.back().time > context_window) {
    pinyin_context.reset();
    learn_phrases(std::nullopt, history.back().time, false);
    history.clear();
  }
  learn_phrases(text, now, false);
  if (learn_frequency && !history.empty()) context.learn(history.back().text, text, now);
  history.push_back({std::string(text), now});
  while (history.size() > kHistoryMax) history.pop_front();
  learn_phrases(std::nullopt, now, true);

  if (from_pinyin && learn_pinyin_words && split_chars(text).size() >= 2 &&
      code_overrides.find(text) == code_overrides.end() && !is_table_text(text)) {
    (void)add_word(text, PhraseSource::Pinyin, now);
  }
}

void Engine::learn_phrases(std::optional<std::string_view> next, double now, bool final) {
  if (!auto_learn_phrases || history.size() < 2) return;
  const std::size_t n = history.size();
  const std::string_view right_text = next ? *next : std::string_view("$");
  const std::int64_t threshold = static_cast<std::int64_t>(
      std::min<std::uint64_t>(phrase_learn_threshold, std::numeric_limits<std::int64_t>::max() / 2));
  // The chain may be changed by add_word only through the user dictionary and
  // the overrides, never history itself; the texts stay valid for the pass.
  const std::string& last_part = history[n - 1].text;

  for (std::size_t j = 2; j <= std::min<std::size_t>(n, 4); ++j) {
    const std::size_t first = n - j;
    std::string gram;
    std::size_t total = 0;
    bool parts_ok = true, has_single = false;
    for (std::size_t i = first; i < n; ++i) {
      const std::size_t c = split_chars(history[i].text).size();
      if (c > 2) parts_ok = false;
      if (c == 1) has_single = true;
      total += c;
      gram += history[i].text;
    }
    if (!parts_ok || !has_single || total < 2 || total > 4) continue;
    if (is_stop_char(engine_detail::first_char(gram)) || is_stop_char(engine_detail::last_char(gram))) {
      continue;
    }
    if (code_overrides.find(gram) != code_overrides.end() || is_table_text(gram)) continue;
    if (!phrase_code(gram)) continue;

    const std::string& first_part = history[first].text;
    bool left_bounded;
    std::string_view left_text;
    if (j == n) {
      left_bounded = true;
      left_text = "^";
    } else {
      left_text = history[first - 1].text;
      left_bounded = split_chars(left_text).size() >= 2 ||
                     (!left_text.empty() && is_stop_char(engine_detail::first_char(left_text))) ||
                     left_text == last_part;
    }
    bool right_bounded = true;
    if (next) {
      const std::size_t c = split_chars(*next).size();
      right_bounded = !next->empty() &&
                      (c >= 2 || (c == 1 && is_stop_char(engine_detail::first_char(*next))) || *next == first_part);
    }
    const bool clean = left_bounded && right_bounded;

    std::int64_t count = 0, clean_count = 0;
    if (!final) {
      PhraseCandidate seen = user_dict.observe_candidate(gram, clean, left_text, right_text);
      const std::int64_t nl = static_cast<std::int64_t>(seen.left.size());
      const std::int64_t nr = static_cast<std::int64_t>(seen.right.size());
      const bool pass =
          seen.flagged_occurrences >= threshold || (seen.occurrences >= threshold + 1 && nl >= 2 && nr >= 2);
      if (!pass) continue;
      count = seen.occurrences;
      clean_count = seen.flagged_occurrences;
    } else {
      // The clean sighting that the next commit or the end of the chain will
      // count is taken in advance.
      auto [occ, cl] = user_dict.candidate_counts(gram);
      if (!(left_bounded && cl > 0 && cl + 1 >= threshold)) continue;
      count = occ + 1;
      clean_count = cl + 1;
    }

    // A gram that is mostly a word already known, or a part seen more often
    // on its own, is not a phrase of its own.
    std::vector<std::string_view> chars = split_chars(gram);
    const bool surname = chars.size() < 4 && is_surname_char(engine_detail::first_char(gram));
    const std::string without_first = gram.substr(chars.front().size());
    const std::string without_last = gram.substr(0, gram.size() - chars.back().size());
    auto blocks = [&](const std::string& x) {
      if (split_chars(x).size() < 2) return false;
      if (knows_word(x)) return clean_count < threshold + 1;
      if (const PhraseCandidate* c = user_dict.candidate(x)) return count < c->occurrences;
      return false;
    };
    bool blocked = false;
    {
      const PhraseCandidate* c = surname ? user_dict.candidate(without_first) : nullptr;
      if (surname && (c == nullptr || c->occurrences <= count)) {
        // A name: the given name need not stand on its own.
      } else if (blocks(without_first)) {
        blocked = true;
      }
    }
    if (!blocked && blocks(without_last)) blocked = true;
    if (!blocked) (void)add_word(gram, PhraseSource::Auto, now);
  }
}

}  // namespace kovra
