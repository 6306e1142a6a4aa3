// Chinese-English glosses (a TXGL image of gloss.tsv) and the user's
// vocabulary book (vocab.tsv).
// TXGL: see kovra-core/lexicon/formats/txgl.md.
// vocab.tsv: see kovra-core/lexicon/formats/vocab.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kovra/base/files.h"
#include "kovra/base/platform.h"
#include "kovra/base/result.h"
#include "kovra/base/threads.h"
#include "kovra/lexicon/packed.h"

namespace kovra {

struct GlossEntry {
  std::string english;
  std::string phonetic;
  std::int64_t level = 0;
  std::string reading;
  bool operator==(const GlossEntry&) const = default;
};

struct GlossMatch {
  std::string word;
  GlossEntry entry;
};

// Higher scores come first in the searches.
using GlossScore = std::function<std::int64_t(std::string_view word)>;

class GlossSearch;
struct EntryLines;

// Read-only gloss table over a validated TXGL image (layout in gloss.cpp).
// Copies share the image.
class GlossTable {
 public:
  // For the input processor: a valid cache image at once, else a table built
  // in memory while a background thread writes the cache for the next process.
  static std::optional<GlossTable> open(const platform::Path& path);
  // Through the packed cache; the cache file is written before it returns.
  static std::optional<GlossTable> load(const platform::Path& path);
  static std::optional<GlossTable> from_image(PackedImage image);
  static GlossTable from_text(std::string_view text);
  static GlossTable empty();

  static std::string build_image(std::string_view text);
  static std::string build_cached_image(std::string_view text);
  // Every offset of the image is checked here once, so no later read can
  // leave the image.
  static bool check_header(std::string_view bytes);

  std::optional<GlossEntry> lookup(std::string_view word) const;
  std::vector<GlossMatch> lookup_with_prefix(std::string_view query, std::size_t limit, const GlossScore& score) const;
  std::string build_english_index() const;
  GlossSearch search_index() const;
  static std::vector<GlossMatch> search_english(const GlossSearch& search, std::string_view query, std::size_t limit,
                                                const GlossScore& score);

  std::size_t size() const { return n_; }
  std::string_view word(std::size_t i) const;
  // The decoded entry i; damaged texts decode as empty texts.
  GlossEntry entry(std::size_t i) const;
  bool has_index() const { return index_at_ != 0; }
  const PackedImage& image() const { return image_; }

 private:
  GlossTable(PackedImage image);
  std::optional<std::size_t> find(std::string_view word) const;
  std::string_view bytes() const;

  PackedImage image_;
  std::uint32_t n_ = 0;
  std::uint32_t key_offsets_at_ = 0;
  std::uint32_t key_bytes_at_ = 0;
  std::uint32_t value_offsets_at_ = 0;
  std::uint32_t value_bytes_at_ = 0;
  std::uint32_t index_at_ = 0;
};

// A table with the English index to search: the image's own index section,
// or index bytes built for a table without one.
class GlossSearch {
 public:
  GlossSearch(GlossTable table, std::shared_ptr<const std::string> built);
  const GlossTable& table() const { return table_; }
  std::string_view index() const { return index_; }
  // The index passed the index check (bounds, offsets, entry numbers).
  bool valid() const { return valid_; }

 private:
  GlossTable table_;
  std::shared_ptr<const std::string> built_;
  std::string_view index_;
  bool valid_ = false;
};

std::optional<PackedImage> gloss_table_load_or_build(const platform::Path& path);

// The processor's gloss table slot, shared with its loader thread: a cold
// open builds some two hundred thousand entries, far longer than a key may
// take, so the table is opened once, in the background.
class GlossTableSlot {
 public:
  // The outcome once the open ended: has_value() with the table or none.
  std::optional<std::optional<GlossTable>> outcome() const;

 private:
  friend std::optional<GlossTable> gloss_table_get_or_start_load(const std::shared_ptr<GlossTableSlot>& slot,
                                                                 const std::optional<platform::Path>& path);

  mutable std::mutex mu_;
  Background<std::optional<GlossTable>> load_;  // empty until an open starts
};

// The opened table (GlossTable::open), or none while it is opening, after a
// failed open (which is final), or when no path is given. The first call
// with a path starts the one loader thread; typing never waits for it. Where
// file work stays on the caller's thread that call opens the table itself.
std::optional<GlossTable> gloss_table_get_or_start_load(const std::shared_ptr<GlossTableSlot>& slot,
                                                        const std::optional<platform::Path>& path);

// ---- vocabulary book ----------------------------------------------------------

struct VocabEntry {
  std::string text;
  GlossEntry entry;  // the reading is kept in memory only
  std::int64_t added = 0;
};

class VocabBook {
 public:
  // An absent path gives an empty book that never writes; a missing or
  // unreadable file gives an empty book that keeps its path.
  static VocabBook load(std::optional<platform::Path> path);

  // Adds a new word and saves; false when the text is already in the book or
  // a field holds a control character (it would break the line format), and
  // then nothing changes. A failed write keeps the word for the next save.
  bool add(std::string_view text, const GlossEntry& entry, double now);
  // Rewrites the file when a word was added since the last good write
  // (keeping an unreadable old file aside first, and taking in the words
  // another program added to the file meanwhile); the write's failure is
  // answered. Without a path nothing is written.
  Status save();
  bool contains(std::string_view text) const;
  std::string export_csv() const;
  std::string to_text() const;

  const std::vector<VocabEntry>& entries() const { return entries_; }
  const std::optional<platform::Path>& path() const { return file_.path(); }
  // The owner unsets the path to keep the book from ever being written.
  void set_path(std::optional<platform::Path> path) { file_.set_path(std::move(path)); }

 private:
  // Reads the lines of a file text into this book.
  EntryLines read_text(std::string_view bytes);

  std::vector<VocabEntry> entries_;
  LearnedFile file_;
  std::unordered_set<std::string> texts_;
};

std::string_view vocab_level_label(std::int64_t level);
std::string csv_quote(std::string_view text);

}  // namespace kovra
