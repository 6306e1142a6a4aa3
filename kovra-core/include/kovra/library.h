// Library records: the operations on the user's word library, their outcomes
// and the rows of the user-word listing, with their JSON forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kovra/json.h"
#include "kovra/result.h"

namespace kovra {

// One word named in a removal.
struct Item {
  std::string text;
  std::string code;
  bool demoted = false;
  friend bool operator==(const Item&, const Item&) = default;
};

struct OpAddWord { std::string text; friend bool operator==(const OpAddWord&, const OpAddWord&) = default; };
struct OpRemove { std::vector<Item> items; friend bool operator==(const OpRemove&, const OpRemove&) = default; };
struct OpRemoveImported { friend bool operator==(const OpRemoveImported&, const OpRemoveImported&) = default; };
struct OpImport {
  std::vector<std::string> words;
  bool keep_unique = false;
  friend bool operator==(const OpImport&, const OpImport&) = default;
};
struct OpImportCodeTable {
  std::vector<std::pair<std::string, std::string>> rows;  // [code, text]
  friend bool operator==(const OpImportCodeTable&, const OpImportCodeTable&) = default;
};
struct OpAddDiscovered { std::vector<std::string> words; friend bool operator==(const OpAddDiscovered&, const OpAddDiscovered&) = default; };
struct OpAddVocab {
  std::string text, english, phonetic;
  std::int64_t level = 0;
  friend bool operator==(const OpAddVocab&, const OpAddVocab&) = default;
};
struct OpClearLearned { friend bool operator==(const OpClearLearned&, const OpClearLearned&) = default; };
struct OpResetStats { friend bool operator==(const OpResetStats&, const OpResetStats&) = default; };

// A library operation, tagged by "op" in JSON. Variant order is the wire order.
using Op = std::variant<OpAddWord, OpRemove, OpRemoveImported, OpImport, OpImportCodeTable,
                        OpAddDiscovered, OpAddVocab, OpClearLearned, OpResetStats>;

// The answer to one Op.
struct Outcome {
  bool ok = false;
  std::string message;
  std::uint64_t added = 0, existing = 0, unencodable = 0, kept_unique = 0, removed = 0, conflicting = 0;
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

}  // namespace kovra
