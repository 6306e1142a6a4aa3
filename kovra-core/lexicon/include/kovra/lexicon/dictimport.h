// Readers for word lists and code tables that the user imports from other
// input methods: Sogou cell dictionaries (.scel), Rime dictionaries
// (.dict.yaml), plain-text word lists and code-table text files. They only
// parse; the engine side adds the words. Every file may be damaged or crafted:
// a reader answers its own error enumeration, never reads past the bytes.
//
// Sogou cell dictionary (little-endian; offsets from the file start):
//   0       12 bytes  signature 40 15 00 00 44 43 53 01 01 00 00 00
//   0x130   ≤512      title, UTF-16LE units ended by a zero unit
//   0x2628  ...       word groups: u16 count, u16 L (even, 1..200), L index
//                     bytes; then count × (u16 n (even, 1..200), n bytes of
//                     UTF-16LE text, u16 e, e bytes of extra data)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kovra/base/platform.h"

namespace kovra {

// What a word-list file yielded.
struct ParsedWordList {
  // Distinct words in order of first appearance, each 2 to 16 Han characters.
  std::vector<std::string> words;
  // Sogou title or Rime "name:"; none for plain text (callers show the file name).
  std::optional<std::string> name;
  // "搜狗细胞词库", "Rime 词库" or "文本词表".
  std::string label;
};

enum class WordListImportError { Unreadable, NoWords };
enum class CodeTableImportError { BinaryTable, Unreadable, NoPairs };

// The messages the user sees.
std::string_view display_text(WordListImportError e);
std::string_view display_text(CodeTableImportError e);

struct CodeTableRow {
  std::string code;
  std::string word;
  friend bool operator==(const CodeTableRow&, const CodeTableRow&) = default;
};

struct CodeTableRows {
  std::vector<CodeTableRow> rows;  // file order, repeats kept
  // Lines that held fewer than two pieces or no usable code and word (empty
  // and comment lines are not counted).
  std::size_t skipped = 0;
};

// Either the value or the error; use std::get_if / std::holds_alternative.
using WordListResult = std::variant<ParsedWordList, WordListImportError>;
using CodeTableResult = std::variant<CodeTableRows, CodeTableImportError>;

// `file_name` may be a full path with "/" or "\"; only its last component counts.
WordListResult dictimport_parse_word_list(std::string_view file_name, std::string_view bytes);
// Reads the file whole (a read failure is Unreadable) and parses it under its file name.
WordListResult dictimport_read_word_list(const platform::Path& path);
CodeTableResult dictimport_parse_code_table(std::string_view file_name, std::string_view bytes);

// The non-empty pieces of a line between spaces and tabs.
std::vector<std::string_view> split_space_tab(std::string_view line);

}  // namespace kovra
