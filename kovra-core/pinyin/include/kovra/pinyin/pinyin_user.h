// Learned Pinyin words: which word the user chose for which Pinyin, how often,
// and which word followed which. Kept in `pinyin-user.tsv` in the data folder.
// pinyin-user.tsv: see kovra-core/pinyin/formats/pinyin_user.md.
//
// Writing: `save` hands the words changed since the last save to a writer
// thread, which keeps its own copy of all the words, then sorts, formats and
// writes them, so that a learning commit never waits for the disk. Writes of
// one store run one at a time; changes handed over while a write runs go
// together into the next one, so an older state is never written after a
// newer one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kovra/base/result.h"

namespace kovra {

struct PinyinUserEntry {
  std::string pinyin;  // syllables joined by "'"
  std::string word;
  std::int64_t count = 0;
};

class PinyinUserWords {
 public:
  // Words longer than this many characters are never recorded.
  static constexpr std::size_t kMaxWordChars = 8;
  // Distinct pairs above this count prune the pairs seen once.
  static constexpr std::size_t kMaxPairs = 4000;

  PinyinUserWords() = default;

  // Never fails: a missing or unreadable file gives an empty, clean store that
  // keeps its path. A file that exists but cannot be read as UTF-8 is moved
  // aside as "<name>.bad" before the first save replaces it.
  static PinyinUserWords load(std::optional<std::filesystem::path> path);

  // When dirty and a path is set, hands the words to the writer and returns
  // without waiting: the writer writes a temporary file holding the process id
  // and renames it over the target. A write that fails leaves the store dirty,
  // so that the next save retries. When no thread can be started the write
  // happens here. Answers false only when a write is known to have failed.
  bool save();
  // Waits until everything handed to the writer is written; true when nothing
  // is left unwritten (nothing dirty, no failed write).
  bool flush();
  // Empties both maps, marks dirty, saves and flushes.
  void clear();

  // Count one commit of `word` for `pinyin`. False when refused: empty, longer
  // than 8 characters, or holding a control character (TAB, CR, LF, ...).
  bool record_word(std::string_view pinyin, std::string_view word);
  // Count one occurrence of `later` right after `earlier`; same refusals.
  bool record_pair(std::string_view earlier, std::string_view later);
  // max(2.0 − 0.7·ln n, 0.5) for a learned pair seen n times; none otherwise.
  std::optional<float> pair_cost(std::string_view earlier, std::string_view later) const;

  // The file text in written order.
  std::string serialize() const;

  using WordMap = std::unordered_map<std::string, PinyinUserEntry>;  // key: pinyin TAB word
  using PairMap = std::unordered_map<std::string, std::unordered_map<std::string, std::int64_t>>;
  const WordMap& words() const { return words_; }
  // later word → earlier word → count
  const PairMap& pairs() const { return pairs_; }
  // True also after a background write failed.
  bool dirty() const;
  // Changes whenever the words may have been replaced (cleared, or the store
  // copied or replaced); never repeats within a process, so that an index
  // built over the words knows when it is stale.
  std::uint64_t words_stamp() const { return stamp_.value; }
  // The words recorded for the first time since the stamp last changed,
  // oldest first: an index brought up to date adds just these.
  const std::vector<const PinyinUserEntry*>& words_added() const { return stamp_.added; }
  const std::optional<std::filesystem::path>& path() const { return path_; }
  // The owner unsets the path to keep the words from ever being written.
  void set_path(std::optional<std::filesystem::path> path) { path_ = std::move(path); }

  // Test seam: replaces the file write the writer makes.
  using WriteFn = std::function<Status(const std::filesystem::path&, std::string_view)>;
  void set_write_for_testing(WriteFn write);

 private:
  struct Flat;
  struct Batch;
  struct Writer;
  // Owns this store's writer and notes what changed since the last save. A
  // copy starts a writer of its own; replacing or destroying one waits for its
  // writer, so no write is lost at exit.
  class WriterRef {
   public:
    WriterRef() = default;
    WriterRef(const WriterRef& other);
    WriterRef(WriterRef&& other) noexcept;
    WriterRef& operator=(const WriterRef& other);
    WriterRef& operator=(WriterRef&& other) noexcept;
    ~WriterRef();
    std::shared_ptr<Writer> writer;
    // The writer's copy cannot be updated row by row: send every word/pair.
    bool all_words = true;
    bool all_pairs = true;
    // Into the maps' nodes, which stay put until erased; erasing sets the
    // matching "all" flag and empties the list.
    std::vector<const PinyinUserEntry*> words;
    struct PairRef {
      const std::string* earlier;
      const std::string* later;
      const std::int64_t* count;
    };
    std::vector<PairRef> pairs;
  };

  static std::string format_file(const Flat& words, const Flat& pairs);
  void changed_word(const PinyinUserEntry& e);
  void changed_pair(const std::string& earlier, const std::string& later, const std::int64_t& count);
  Batch take_batch();
  Writer& writer();

  std::optional<std::filesystem::path> path_;
  WordMap words_;
  PairMap pairs_;
  bool dirty_ = false;
  // Also holds whether the file on disk could not be read and must not be
  // overwritten unkept.
  WriterRef writer_;
  // A copy holds other map nodes than its original: it gets a stamp of its own.
  struct Stamp {
    std::uint64_t value = next();
    std::vector<const PinyinUserEntry*> added;  // into words_
    Stamp() = default;
    Stamp(const Stamp&) : value(next()) {}
    Stamp& operator=(const Stamp&) {
      renew();
      return *this;
    }
    void renew() {
      value = next();
      added.clear();
    }
    static std::uint64_t next();
  };
  Stamp stamp_;
};

}  // namespace kovra
