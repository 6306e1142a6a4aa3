// Code tables: input codes (letters a-z) to texts, with a weight and a usage
// count per row, held in a packed TXTB image and read in place.
// Text tables: see kovra-core/lexicon/formats/code_table.md.
// TXTB: see kovra-core/lexicon/formats/txtb.md.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/base/result.h"
#include "kovra/lexicon/packed.h"

namespace kovra {

struct TableEntry {
  std::string code;
  std::string text;
  std::int32_t weight = 0;
  std::uint32_t usage = 0;  // 0..65535
  friend bool operator==(const TableEntry&, const TableEntry&) = default;
};

// A row as views of bytes that its holder keeps alive while packing: tables
// of hundreds of thousands of rows are packed without a string per field.
struct TableRowView {
  std::string_view code;
  std::string_view text;
  std::int32_t weight = 0;
  std::uint32_t usage = 0;
};

// The rows of a text table in line order (rows with weight 0 included; packing
// drops them).
std::vector<TableEntry> parse_text_table(std::string_view text);
// The same as views of `text`.
std::vector<TableRowView> parse_text_rows(std::string_view text);
// Views of owned rows.
std::vector<TableRowView> table_row_views(std::span<const TableEntry> rows);

class CodeTable {
 public:
  // The engine's entry: a main table (text, or a prebuilt ".bin") merged with
  // the extra text tables that exist, through the packed cache. A text table
  // alone is served by the ".bin" shipped beside it while that image matches
  // it (open_shipped). None when the main table is missing, unreadable, holds
  // no row, or is a ".bin" that is invalid, refused or made for another
  // maximum code length. Without `use_cache` the
  // packed cache is neither read nor written: the rows are packed in memory
  // (for a cache file that was found damaged and could not be replaced).
  static std::optional<CodeTable> load(const platform::Path& path, std::span<const platform::Path> extras,
                                       std::uint32_t max_code_len, bool use_cache = true);
  // Packs rows through the packed cache (kind cache_kind(max)); none without rows.
  static std::optional<CodeTable> build_cached(std::span<const TableEntry> rows,
                                               std::span<const platform::Path> sources, std::uint32_t max_code_len);
  static std::optional<CodeTable> build_cached(std::span<const TableRowView> rows,
                                               std::span<const platform::Path> sources, std::uint32_t max_code_len);
  // Opened after checking the whole image; none when it fails.
  static std::optional<CodeTable> open_image(const platform::Path& path);
  static std::optional<CodeTable> from_image_bytes(std::string bytes);
  static std::optional<CodeTable> from_image(PackedImage image);
  // Opened on its header alone: each block of records (or of the text index)
  // is checked at its first read, so that opening a large table reads one
  // page and a session keeps only the pages it reads. A block that fails
  // reads as empty rows, and the table answers nothing from then on
  // (`damaged`). None when the header fails.
  static std::optional<CodeTable> from_image_lazily(PackedImage image);
  // An image shipped at `path` (packed_open_shipped): checked whole at its
  // first open, later opened lazily on its remembered verdict, which
  // `forget_if_damaged` deletes once damage has been seen. `sources` are the
  // files it must have been built from (empty: it is the table file itself).
  static std::optional<CodeTable> open_shipped(const platform::Path& path, std::span<const platform::Path> sources,
                                               std::uint32_t max_code_len);
  // A file of the packed cache, opened lazily; `forget_if_damaged` deletes it
  // once damage has been seen, so that the next open builds it again.
  static std::optional<CodeTable> open_cached(const platform::Path& path);
  static std::string build_image(std::span<const TableEntry> rows, std::uint32_t max_code_len);
  static std::string build_image(std::span<const TableRowView> rows, std::uint32_t max_code_len);
  // Whether bytes hold a TXTB image that every lookup can read safely.
  static bool check_image(std::string_view bytes);
  // Whether bytes hold a TXTB header whose regions lie inside the bytes.
  static bool check_header(std::string_view bytes);
  // The packed cache kind of tables of this maximum code length (it names
  // the format version, so that caches of an older one are built again).
  static std::string cache_kind(std::uint32_t max_code_len);

  // Records are checked in blocks of this many; each block's first code is
  // kept whole in the head region, one head every head_stride bytes.
  static constexpr std::uint32_t kRowBlock = 256;
  static constexpr std::uint32_t head_stride(std::uint32_t max_code_len) { return 1 + max_code_len; }

  // A block read so far failed its check.
  bool damaged() const;
  // The packed cache file the table was opened from, if any.
  const std::optional<platform::Path>& cache_file() const;
  // Deletes the cache file of a damaged table, or the verdict that took in
  // a damaged shipped image (never any other file); true when one was
  // deleted. File work: not for the typing path.
  bool forget_if_damaged() const;

  std::uint32_t size() const { return n_; }
  std::uint32_t max_code_len() const { return max_code_len_; }
  const PackedImage& image() const { return image_; }

  bool has_prefix(std::string_view letters) const;
  std::vector<TableEntry> lookup_exact(std::string_view letters, std::size_t limit) const;
  // Exact code first, then longer codes by increasing length, each length in
  // table order. With early stop the walk ends once the exact and next-longer
  // lengths can fill the limit.
  std::vector<TableEntry> lookup_prefix(std::string_view letters, std::size_t limit, bool early_stop) const;
  // Exact code first, then longer codes by usage (descending), code length,
  // table order.
  std::vector<TableEntry> lookup_prefix_by_usage(std::string_view letters, std::size_t limit) const;
  // The row numbers of lookup_prefix_by_usage's answer, in its order: the
  // typing path reads their code and text in place.
  std::vector<std::uint32_t> prefix_rows_by_usage(std::string_view letters, std::size_t limit) const;
  // [first, end) of the rows of exactly this code, in table order; empty for
  // a code no row can have.
  std::pair<std::uint32_t, std::uint32_t> exact_rows(std::string_view letters) const;
  // The row numbers of lookup_prefix's answer, in its order.
  std::vector<std::uint32_t> prefix_rows_by_length(std::string_view letters, std::size_t limit) const;

  // Positions [first, end) of the text index whose rows have exactly this text.
  std::pair<std::uint32_t, std::uint32_t> text_range(std::string_view text) const;
  bool contains_text(std::string_view text) const;
  // The highest-weight code among the text's longest codes (the earliest in the
  // index among equal weights).
  std::optional<std::string> full_code(std::string_view text) const;
  // The code of the first row of the text's range: shortest, then first.
  std::optional<std::string> first_code(std::string_view text) const;
  void collect_texts(std::unordered_set<std::string>& out) const;

  // Row i as an owned entry; bytes that are not UTF-8 become U+FFFD.
  TableEntry entry(std::uint32_t i) const;
  void all_entries(std::vector<TableEntry>& out) const;

  // In-place views of row i and of text-index position k (no copies).
  std::string_view code_of(std::uint32_t i) const;
  std::string_view text_of(std::uint32_t i) const;
  std::int32_t weight_of(std::uint32_t i) const;
  std::uint32_t usage_of(std::uint32_t i) const;
  std::uint32_t row_at_text_position(std::uint32_t k) const;

 private:
  struct Checks;
  static constexpr std::uint32_t kIndexBlock = 1024;

  CodeTable(PackedImage image, bool checked);
  // Whether row i's block passed its check (checking it on first use).
  bool row_sound(std::uint32_t i) const;
  bool check_row_block(std::uint32_t block) const;
  bool check_index_block(std::uint32_t block) const;
  std::vector<std::uint32_t> prefix_rows_by_length_unguarded(std::string_view letters, std::size_t limit) const;
  // First record whose code is not less than the query; n when none. The
  // query has been accepted by valid_query.
  std::uint32_t lower_bound_code(std::string_view q) const;
  // The first row whose code `after` holds for (false for the rows before
  // it, true from it on); n when none.
  template <typename After>
  std::uint32_t first_row_after(After after) const;
  // The first code of a block (below the block count), as its head says.
  std::string_view head_of(std::uint32_t block) const;
  // [first, end) of the rows whose code starts with q (accepted by valid_query).
  std::pair<std::uint32_t, std::uint32_t> prefix_range(std::string_view q) const;
  bool valid_query(std::string_view q) const;

  PackedImage image_;
  std::uint32_t n_ = 0;
  std::uint32_t max_code_len_ = 0;
  std::uint32_t records_off_ = 0;
  std::uint32_t text_index_off_ = 0;
  std::uint32_t strings_off_ = 0;
  std::size_t heads_off_ = 0;
  std::shared_ptr<Checks> checks_;
  std::atomic<std::uint8_t>* row_blocks_ = nullptr;    // owned by checks_
  std::atomic<std::uint8_t>* index_blocks_ = nullptr;  // owned by checks_
};

// Packs a text table into a ".bin" image file (written atomically), stamped
// with the text table (packed_stamp_image). Answers the
// number of rows written.
Result<std::uint32_t> table_file_from_text(const platform::Path& text_path, const platform::Path& out_path,
                                           std::uint32_t max_code_len);

}  // namespace kovra
