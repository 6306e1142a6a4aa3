// Library records: the operations on the user's word library, their outcomes
// and the rows of the user-word listing, with their JSON forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kovra/base/json.h"
#include "kovra/base/result.h"

namespace kovra {

// One word named in a removal.
struct Item {
  std::string text;
  std::string code;
  bool demoted = false;
  friend bool operator==(const Item&, const Item&) = default;
};

struct OpAddWord {
  std::string text;
  friend bool operator==(const OpAddWord&, const OpAddWord&) = default;
};
struct OpRemove {
  std::vector<Item> items;
  friend bool operator==(const OpRemove&, const OpRemove&) = default;
};
struct OpRemoveImported {
  friend bool operator==(const OpRemoveImported&, const OpRemoveImported&) = default;
};
struct OpImport {
  std::vector<std::string> words;
  bool keep_unique = false;
  friend bool operator==(const OpImport&, const OpImport&) = default;
};
struct OpImportCodeTable {
  std::vector<std::pair<std::string, std::string>> rows;  // [code, text]
  friend bool operator==(const OpImportCodeTable&, const OpImportCodeTable&) = default;
};
struct OpAddDiscovered {
  std::vector<std::string> words;
  friend bool operator==(const OpAddDiscovered&, const OpAddDiscovered&) = default;
};
struct OpAddVocab {
  std::string text, english, phonetic;
  std::int64_t level = 0;
  friend bool operator==(const OpAddVocab&, const OpAddVocab&) = default;
};
struct OpClearLearned {
  friend bool operator==(const OpClearLearned&, const OpClearLearned&) = default;
};
struct OpResetStats {
  friend bool operator==(const OpResetStats&, const OpResetStats&) = default;
};

// A library operation, tagged by "op" in JSON. Variant order is the wire order.
using Op = std::variant<OpAddWord, OpRemove, OpRemoveImported, OpImport, OpImportCodeTable, OpAddDiscovered, OpAddVocab,
                        OpClearLearned, OpResetStats>;

// The answer to one Op.
struct Outcome {
  bool ok = false;
  std::string message;
  std::uint64_t added = 0, existing = 0, unencodable = 0, kept_unique = 0, removed = 0, conflicting = 0;
  // Code-table rows refused as they are: a code that is no Wubi code, or a
  // word that is empty or holds a control character.
  std::uint64_t invalid = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// One of the user's own words as listed for UserWords.
struct Row {
  std::string text;
  std::string code;
  std::string kind;
  std::int64_t count = 0;
  bool demoted = false;
  std::int64_t last_used = 0;
  friend bool operator==(const Row&, const Row&) = default;
};

// JSON forms. Writers give compact objects: an Op with "op" first and then its
// fields in declaration order, an Item and an Outcome in field order, a Row
// with its keys in byte order (it travels inside a generic JSON answer).
json::Value to_json(const Item& item);
json::Value to_json(const Op& op);
json::Value to_json(const Outcome& outcome);
json::Value to_json(const Row& row);
std::string to_json_text(const Op& op);
std::string to_json_text(const Outcome& outcome);
std::string to_json_text(const Row& row);

// Strict readers: every field present with its exact JSON type (only an
// Outcome's "conflicting" and "invalid", which older writers leave out, may
// be missing, counting 0); other keys ignored; a
// key given twice, another type or an unknown "op" fails the whole record.
Result<Item> item_from_json(const json::Value& v);
Result<Op> op_from_json(const json::Value& v);
Result<Outcome> outcome_from_json(const json::Value& v);
Result<Row> row_from_json(const json::Value& v);
// The same from text (one JSON value, duplicates refused).
Result<Op> parse_op(std::string_view text);
Result<Outcome> parse_outcome(std::string_view text);
Result<Row> parse_row(std::string_view text);

// The "op" name of the operation.
std::string_view op_name(const Op& op);

// The filter of the user-word listing: an empty query, a text containing the
// query, or a code beginning with it (bytes, case-sensitive).
bool row_matches_query(std::string_view query, const Row& row);

}  // namespace kovra
