// Importing word lists and code tables from other input methods. Two steps:
// on the UI thread the user picks files and they are parsed at once, so that
// the confirmation dialog can say what was found; after the confirmation a
// job thread sends the entries to the library in chunks and sums what the
// library answered into a title and a text for the message dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/records/library.h"
#include "settings/jobs.h"
#include "settings/pickers.h"

namespace kovra::settings {

// A word-list import waiting for its confirmation.
struct WordImport {
  std::vector<std::string> words;     // distinct across all files, in the order first met
  std::vector<std::string> lines;     // one summary line per file that gave words
  std::vector<std::string> failures;  // one line per file that could not be used
  bool keep_unique = true;            // do not take a table word's unique code
};

// A code-table pair as a library operation carries it: code, then word.
using CodeTablePair = std::pair<std::string, std::string>;

// A code-table import waiting for its confirmation.
struct CodeTableImport {
  std::vector<CodeTablePair> rows;  // every pair of every file, in file order
  std::vector<std::string> lines;   // one line per file that could not be used
  std::uint64_t skipped = 0;        // lines that are not word-and-code lines
};

// What a picker came to: an import to confirm, or a message to show (empty
// when the file dialog was cancelled).
struct WordListPick {
  std::optional<WordImport> import;
  std::string text;  // shown titled "没有可导入的词"
};
struct CodeTablePick {
  std::optional<CodeTableImport> import;
  std::string title, text;
};

// A file bigger than this is not read: no word list or code table is near
// it, and reading it whole could exhaust the memory.
inline constexpr std::uint64_t kImportMaxFileBytes = std::uint64_t{256} << 20;

// The file dialog, then read_word_lists / read_code_tables.
WordListPick pick_word_lists(const PickFiles& pick_files);
CodeTablePick pick_code_tables(const PickFiles& pick_files);
// Reads and parses the chosen files in order; files that cannot be used
// cost one line each and do not stop the others. No files: no import and
// empty texts.
WordListPick read_word_lists(std::span<const platform::Path> paths);
CodeTablePick read_code_tables(std::span<const platform::Path> paths);

// The picker settings of the two importers.
PickFilesRequest word_list_request();
PickFilesRequest code_table_request();

// ---- sending ----

// At most this many entries go in one library operation, and at most this
// many bytes of their JSON text, so that a request never exceeds the pipe's
// frame limit whatever the entries hold.
inline constexpr std::size_t kImportChunkEntries = 20000;
inline constexpr std::size_t kImportChunkBytes = 960 * 1024;

// The entries cut into consecutive chunks under both limits. An entry that
// alone exceeds the byte limit cannot be sent at all: it is left out and
// counted in `too_long`.
std::vector<std::vector<std::string>> word_chunks(std::vector<std::string> words, std::size_t* too_long = nullptr);
std::vector<std::vector<CodeTablePair>> code_table_chunks(std::vector<CodeTablePair> rows,
                                                          std::size_t* too_long = nullptr);

// Sends one library operation (send_library_op in the program).
using SendOp = std::function<Outcome(Op)>;

// Sends the chunks one after the other and sums the counts. A chunk the
// library could not apply (or not save) stops the import: the result then
// says so, with what was imported before it. Nothing to send sends nothing.
ImportResult import_word_lists(std::vector<std::string> words, bool keep_unique, const SendOp& send);
ImportResult import_code_tables(std::vector<CodeTablePair> rows, const SendOp& send);

// The example line of the code-table confirmation: up to three pairs as
// "词语 编码" joined by "、", then the sentence about skipped lines.
std::string code_table_example(const CodeTableImport& import);

}  // namespace kovra::settings
