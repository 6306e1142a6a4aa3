// The engine server's answers about the word library: the Outcome of a
// library operation and the listing of the user's own words, both JSON text
// inside a Text answer. The server writes them, the settings program reads
// them.
//
// The readers are strict where a wrong reading would mislead the user (a
// count given as 5.0 or -1, a field missing or given twice makes the answer
// unreadable) and ignore keys they do not know, so that a newer server may
// add some. A record may also come as an array of its fields in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra/base/json.h"
#include "kovra/base/result.h"
#include "kovra/engine/user_words.h"
#include "kovra/lexicon/userdict.h"
#include "kovra/records/library.h"

namespace kovra::ipc {

// The whole text as one Outcome: an object whose "conflicting" and
// "invalid" may be missing (0), or an array of 7 to 9 fields. Only white
// space may follow.
Result<Outcome> read_outcome(std::string_view text);

// One Row from a parsed value: an object with all six keys or an array of
// exactly six fields.
Result<Row> read_row(const json::Value& v);
// An array of Rows; the first that fails fails the list.
Result<std::vector<Row>> read_rows(const json::Value& v);

// The listing of the user's own words that match `query`:
// {"rows":[the first kUserWordsMaxRows],"status":…,"total":all matches}.
std::string user_words_answer(const UserDict& dict, std::string_view query);

// The user-word listing as the manager shows it.
struct UserWordsAnswer {
  std::vector<Row> rows;
  std::uint64_t total = 0;
  std::string status;
};
// None when the text is not JSON: the words are then listed locally. Any
// JSON is an answer; what it lacks reads as empty (a list with one bad row
// is empty, a total that is not a count is 0).
std::optional<UserWordsAnswer> read_user_words_answer(std::string_view text);

}  // namespace kovra::ipc
