/*
 * Reads the word-list and code-table files the user picks, parses them with the dictionary
 * importer, and gathers entries plus per-file messages. The import functions then split the
 * entries into chunks bounded by entry count and JSON size. Each chunk is sent as one library
 * operation, and the counts in each outcome are summed into a summary for the user. The first
 * chunk that fails stops the import, and the user is told how much had gone in before it.
 */
#include "settings/imports.h"

#include <unordered_set>

#include "kovra/base/json.h"
#include "kovra/lexicon/dictimport.h"

namespace kovra::settings {
namespace {

std::string num(std::uint64_t n) { return std::to_string(n); }

// An empty span gives an empty string.
std::string join(std::span<const std::string> parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string file_name_of(const platform::Path& path) {
  return path.has_filename() ? platform::path_to_utf8(path.filename()) : std::string();
}

// The whole file, or none when it cannot be read or is far too big to be a
// word list.
std::optional<std::string> read_import_file(const platform::Path& path) {
  // The size is checked before reading and again on the bytes read, since the file can change
  // between the two steps. A negative length or a directory counts as unreadable.
  const std::optional<platform::FileMeta> meta = platform::file_meta(path);
  if (!meta || meta->is_dir || meta->length < 0 || std::uint64_t(meta->length) > kImportMaxFileBytes)
    return std::nullopt;
  std::optional<std::string> bytes = platform::read_file(path);
  if (!bytes || bytes->size() > kImportMaxFileBytes) return std::nullopt;
  return bytes;
}

std::string unreadable_line(std::string_view file_name, std::string_view why) {
  return "无法读取「" + std::string(file_name) + "」：" + std::string(why);
}

// Measures the string as it would appear in the JSON request, quotes and escapes included, by
// actually writing it out.
std::size_t json_string_bytes(std::string_view s) {
  std::string out;
  json::dump_string(out, s);
  return out.size();
}
// An entry's share of the request: its JSON text and the comma after it.
std::size_t entry_bytes(const std::string& word) { return json_string_bytes(word) + 1; }
std::size_t entry_bytes(const CodeTablePair& row) {
  // Each row is written as a two-element array, which adds the brackets, the inner comma and the
  // comma after the row.
  return json_string_bytes(row.first) + json_string_bytes(row.second) + 4;  // [ , ] and the comma
}

// Packs entries greedily in their original order. A chunk is closed before an entry that would
// exceed kImportChunkEntries or kImportChunkBytes. An entry larger than the byte limit on its own
// is dropped and counted in *too_long when that pointer is non-null. For example, with a 10-byte
// limit, entries of 4, 5 and 3 bytes give the chunks {4, 5} and {3}.
template <typename T>
std::vector<std::vector<T>> cut(std::vector<T> entries, std::size_t* too_long) {
  std::vector<std::vector<T>> chunks;
  std::vector<T> chunk;
  std::size_t bytes = 0, dropped = 0;
  for (T& e : entries) {
    const std::size_t n = entry_bytes(e);
    if (n > kImportChunkBytes) {
      ++dropped;
      continue;
    }
    // The !chunk.empty() test means a fresh chunk always takes its first entry, so an empty chunk
    // is never pushed.
    if (!chunk.empty() && (chunk.size() == kImportChunkEntries || bytes + n > kImportChunkBytes)) {
      chunks.push_back(std::move(chunk));
      chunk.clear();
      bytes = 0;
    }
    chunk.push_back(std::move(e));
    bytes += n;
  }
  if (!chunk.empty()) chunks.push_back(std::move(chunk));
  if (too_long) *too_long = dropped;
  return chunks;
}

constexpr std::string_view kWordsAfter = "。导入的词可在「管理用户词库」里查看或清空。";
constexpr std::string_view kRowsAfter = "。导入的条目可在「管理用户词库」里查看或清空。";

// The result of an import that a chunk stopped: the library's own words
// for what went wrong, then what had been imported before.
ImportResult unfinished(const Outcome& failed, std::string_view before) {
  // An outcome with no message of its own gets a generic line saying the batch did not finish.
  std::string text = failed.message.empty() ? std::string("输入法没能完成这一批。") : failed.message;
  text += "\n在此之前已导入 " + std::string(before) + "。没有完成的部分可以稍后再导入一次，已有的不会重复。";
  return {"导入没有完成", std::move(text)};
}

}  // namespace

PickFilesRequest word_list_request() {
  return {"选择词库文件（.scel、.dict.yaml、.txt）",
          false,
          {{"词库文件", "*.scel;*.yaml;*.txt;*.dic;*.csv"}, {"所有文件", "*.*"}}};
}

PickFilesRequest code_table_request() {
  return {"选择码表文件（.txt：每行「词语 编码」或「编码 词语」）",
          false,
          {{"码表文件", "*.txt;*.dict.yaml;*.yaml;*.mb"}, {"所有文件", "*.*"}}};
}

// With no picker the result is an empty pick. Otherwise the picked paths, possibly none, go to
// read_word_lists.
WordListPick pick_word_lists(const PickFiles& pick_files) {
  if (!pick_files) return {};
  const std::vector<platform::Path> paths = pick_files(word_list_request());
  return read_word_lists(paths);
}

CodeTablePick pick_code_tables(const PickFiles& pick_files) {
  if (!pick_files) return {};
  const std::vector<platform::Path> paths = pick_files(code_table_request());
  return read_code_tables(paths);
}

// Files are read and parsed one at a time, and an unreadable or unparsable file adds a failure
// line and is skipped. Words are deduplicated across all files, keeping the first occurrence.
WordListPick read_word_lists(std::span<const platform::Path> paths) {
  if (paths.empty()) return {};
  WordImport import;
  std::unordered_set<std::string> seen;
  for (const platform::Path& path : paths) {
    const std::string name = file_name_of(path);
    const std::optional<std::string> bytes = read_import_file(path);
    if (!bytes) {
      import.failures.push_back(unreadable_line(name, display_text(WordListImportError::Unreadable)));
      continue;
    }
    WordListResult parsed = dictimport_parse_word_list(name, *bytes);
    if (const auto* error = std::get_if<WordListImportError>(&parsed)) {
      import.failures.push_back(unreadable_line(name, display_text(*error)));
      continue;
    }
    auto& list = std::get<ParsedWordList>(parsed);
    import.lines.push_back((list.name ? *list.name : name) + "（" + list.label + "，" + num(list.words.size()) +
                           " 个词）");
    for (std::string& word : list.words)
      if (seen.insert(word).second) import.words.push_back(std::move(word));
  }
  // When no word survives, only the failures are returned, joined as the message. When words
  // remain, the failures stay inside the import.
  if (import.words.empty()) return {std::nullopt, join(import.failures, "\n")};
  return {std::move(import), {}};
}

CodeTablePick read_code_tables(std::span<const platform::Path> paths) {
  if (paths.empty()) return {};
  CodeTableImport import;
  bool binary = false;
  for (const platform::Path& path : paths) {
    const std::string name = file_name_of(path);
    CodeTableResult parsed;
    // A binary table is known by its name alone: it is never read.
    parsed = dictimport_parse_code_table(name, {});
    if (!std::holds_alternative<CodeTableImportError>(parsed) ||
        std::get<CodeTableImportError>(parsed) != CodeTableImportError::BinaryTable) {
      const std::optional<std::string> bytes = read_import_file(path);
      if (!bytes) {
        import.lines.push_back(unreadable_line(name, display_text(CodeTableImportError::Unreadable)));
        continue;
      }
      parsed = dictimport_parse_code_table(name, *bytes);
    }
    if (auto* rows = std::get_if<CodeTableRows>(&parsed)) {
      // Pairs are stored with the code first and the word second.
      for (CodeTableRow& r : rows->rows) import.rows.emplace_back(std::move(r.code), std::move(r.word));
      import.skipped += rows->skipped;
      continue;
    }
    const CodeTableImportError error = std::get<CodeTableImportError>(parsed);
    if (error == CodeTableImportError::BinaryTable)
      binary = true;
    else
      import.lines.push_back(unreadable_line(name, display_text(error)));
  }
  // Any row at all makes the pick usable, even if other files failed; their lines stay in
  // import.lines.
  if (!import.rows.empty()) return {std::move(import), {}, {}};
  const std::string binary_text(display_text(CodeTableImportError::BinaryTable));
  // A dedicated title is used when the only problem is binary tables.
  if (binary && import.lines.empty()) return {std::nullopt, "暂不支持 .mb 码表", binary_text};
  std::string text = join(import.lines, "\n");
  if (binary) text += "\n" + binary_text;
  return {std::nullopt, "没有可导入的条目", std::move(text)};
}

std::vector<std::vector<std::string>> word_chunks(std::vector<std::string> words, std::size_t* too_long) {
  return cut(std::move(words), too_long);
}

std::vector<std::vector<CodeTablePair>> code_table_chunks(std::vector<CodeTablePair> rows, std::size_t* too_long) {
  return cut(std::move(rows), too_long);
}

ImportResult import_word_lists(std::vector<std::string> words, bool keep_unique, const SendOp& send) {
  std::uint64_t added = 0, existing = 0, unencodable = 0, kept = 0;
  // word_chunks is called here without a count pointer, so entries too long for a chunk leave no
  // trace in the totals. Chunks are sent in order, and chunks sent before a failure remain
  // imported.
  for (std::vector<std::string>& chunk : word_chunks(std::move(words))) {
    const Outcome o = send(OpImport{std::move(chunk), keep_unique});
    if (!o.ok) return unfinished(o, num(added) + " 个词");
    added += o.added;
    existing += o.existing;
    unencodable += o.unencodable;
    kept += o.kept_unique;
  }
  std::vector<std::string> parts{"已存在 " + num(existing) + " 个", "含无法编码的字 " + num(unencodable) + " 个"};
  // The skipped-for-unique-code part is shown only when it is non-zero.
  if (kept > 0) parts.push_back("为保留唯一码跳过 " + num(kept) + " 个");
  return {"已导入 " + num(added) + " 个词", join(parts, "，") + std::string(kWordsAfter)};
}

ImportResult import_code_tables(std::vector<CodeTablePair> rows, const SendOp& send) {
  std::uint64_t added = 0, existing = 0, conflicting = 0, invalid = 0;
  // The same chunked loop as for word lists, summing this operation's own counters.
  for (std::vector<CodeTablePair>& chunk : code_table_chunks(std::move(rows))) {
    const Outcome o = send(OpImportCodeTable{std::move(chunk)});
    if (!o.ok) return unfinished(o, num(added) + " 条");
    added += o.added;
    existing += o.existing;
    conflicting += o.conflicting;
    invalid += o.invalid;
  }
  std::vector<std::string> parts{"码表里已有 " + num(existing) + " 条"};
  if (conflicting > 0) parts.push_back(num(conflicting) + " 条的词已有别的编码，保留原来的");
  if (invalid > 0) parts.push_back(num(invalid) + " 条编码或词语无效，没有导入");
  return {"已导入 " + num(added) + " 条", join(parts, "，") + std::string(kRowsAfter)};
}

// Shows up to the first three rows as word, then code, which reverses the stored pair order.
std::string code_table_example(const CodeTableImport& import) {
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < import.rows.size() && i < 3; ++i)
    shown.push_back(import.rows[i].second + " " + import.rows[i].first);
  std::string out = "例如：" + join(shown, "、");
  if (import.skipped == 0)
    out += "。";
  else
    out += "。另有 " + num(import.skipped) + " 行不是「词语 编码」格式，会跳过。";
  return out;
}

}  // namespace kovra::settings
