// The listing of the user's own words for the word-library manager: every
// phrase of the user dictionary and every demoted text, as library rows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kovra/lexicon/userdict.h"
#include "kovra/records/library.h"

namespace kovra {

// The kind of a demoted text's row.
inline constexpr std::string_view kDemotedRowKind = "已后移";
// The most rows one listing shows; its total counts them all.
inline constexpr std::size_t kUserWordsMaxRows = 2000;

// Every phrase and demotion that row_matches_query accepts for the trimmed
// query, most recently used first, ties by text bytes.
std::vector<Row> user_words_query(const UserDict& dict, std::string_view query);
// "<phrases> 个词 · <demoted texts> 个后移".
std::string user_words_status(const UserDict& dict);

}  // namespace kovra
