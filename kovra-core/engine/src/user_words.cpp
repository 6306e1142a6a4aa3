/*
 * Answers the user-words panel from a UserDict. user_words_query turns every stored phrase and
 * every demotion into a Row, keeps those that match the trimmed query, and sorts them newest use
 * first, with ties broken by text. user_words_status counts the phrases and the demoted texts for
 * a one-line summary.
 */
#include "kovra/engine/user_words.h"

#include <algorithm>
#include <utility>

#include "kovra/base/text.h"

namespace kovra {

std::vector<Row> user_words_query(const UserDict& dict, std::string_view query) {
  const std::string_view q = trim_white_space(query);
  std::vector<Row> rows;
  for (const auto& [text, p] : dict.phrases()) {
    Row row{p.text, p.code, std::string(phrase_source_label(p.source)), p.count, false, p.last_used};
    if (row_matches_query(q, row)) rows.push_back(std::move(row));
  }
  for (const auto& [code, texts] : dict.demotions()) {
    for (const auto& [text, time] : texts) {
      // A demotion row has a count of 0 and its demoted flag set; its last-used value is the time
      // the text was demoted.
      Row row{text, code, std::string(kDemotedRowKind), 0, true, time};
      if (row_matches_query(q, row)) rows.push_back(std::move(row));
    }
  }
  // The sort is stable, so rows equal in time and text keep their order of collection: a phrase
  // row stays ahead of a demotion row of the same text.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.last_used != b.last_used) return a.last_used > b.last_used;
    return a.text < b.text;
  });
  return rows;
}

std::string user_words_status(const UserDict& dict) {
  std::size_t demoted = 0;
  // Each text under each code counts, so a text demoted under two codes is counted twice.
  for (const auto& [code, texts] : dict.demotions()) demoted += texts.size();
  return std::to_string(dict.phrase_count()) + " 个词 · " + std::to_string(demoted) + " 个后移";
}

}  // namespace kovra
