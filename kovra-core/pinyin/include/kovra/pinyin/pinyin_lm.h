// The Pinyin language model (`pinyin-lm.bin`, magic "TXPL2") and its decoder.
// TXPL2: see kovra-core/pinyin/formats/txpl2.md.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kovra/base/result.h"
#include "kovra/lexicon/table.h"
#include "kovra/pinyin/pinyin_user.h"

namespace kovra {

// One word found in the model or among the learned words.
struct WordHit {
  std::string text;
  std::string pinyin;                   // syllables joined by "'"
  std::optional<std::uint32_t> record;  // none for a learned word the model lacks
  float cost = 0;                       // lower is better
  std::int32_t text_id = 0;             // 0 for a learned word the model lacks
};

// One piece of a segmentation of normalised letters.
struct PinyinPiece {
  std::string text;
  bool complete = false;  // a whole syllable
  std::uint64_t end = 0;  // byte just after the piece and any apostrophes after it
};

struct Segmentation {
  std::vector<PinyinPiece> pieces;
  std::size_t incomplete = 0;
};

struct SegmentResult {
  std::string letters;                      // the letters segmented (the input, or its gn/mg-corrected copy)
  std::vector<Segmentation> segmentations;  // at most three, best first
};

// One (text, complete) pair per piece.
using SyllableQuery = std::vector<std::pair<std::string, bool>>;

struct SyllableQueryHash {
  std::size_t operator()(const SyllableQuery& q) const noexcept;
};

// One result of the decoder.
struct PinyinChoice {
  std::string text;
  std::string pinyin;
  std::string last_word;
  std::uint64_t consumed = 0;  // bytes of the normalised input covered
  std::uint32_t last_id = 0;
  bool sentence = false;  // more than one word
};

// A record as stored, for tools and round-trip checks.
struct PinyinRecord {
  std::string pinyin;
  std::uint32_t text_id = 0;
  std::uint16_t cost = 0;  // sixteenths
  std::int32_t weight = 0;
  std::uint16_t usage = 0;
  std::uint16_t order_key = 0;
};

// Keeps only the bytes a-z and apostrophe.
std::string pinyin_clean_input(std::string_view text);
// First letters of the non-empty pieces.
std::string pinyin_initials(const std::vector<std::string_view>& pieces);
// Splits at every apostrophe, keeping empty pieces.
std::vector<std::string_view> split_apostrophes(std::string_view text);
// ASCII lower-casing, then pinyin_clean_input.
std::string pinyin_normalize(std::string_view text);

class PinyinModel;  // the validated, immutable image and its derived tables

class PinyinLm {
 public:
  // Maps and opens the file; none when it is missing, invalid or refused:
  // the first open of each version checks it whole against the stamp the
  // data build writes after it (formats/txpl2.md) and the verdict is
  // remembered. With the file's sets shipped beside it
  // (pinyin_sets_prebuilt_path) or in the packed cache
  // (pinyin_sets_cache_path) the records are not read at later opens, and
  // each is held inside the image where it is read; otherwise they are all
  // checked at each open.
  static std::optional<PinyinLm> open(const std::filesystem::path& path);
  // The same over bytes held in memory (a stamp after them must match), with
  // the bytes of a sets image (sets_image) when given.
  static std::optional<PinyinLm> from_bytes(std::string bytes, std::optional<std::string> sets = std::nullopt);
  // What opening derives from the records (the smallest cost per text, the
  // syllables), as the bytes of a sets image.
  std::string sets_image() const;

  PinyinLm(std::shared_ptr<const PinyinModel> model, PinyinUserWords user);

  // Learned words live inside the model holder; after changing them, call
  // clear_caches.
  PinyinUserWords& user_words() {
    // The caller may change them: learned pairs weigh every transition.
    lattices_.clear();
    return user_;
  }
  const PinyinUserWords& user_words() const { return user_; }
  void set_user_words(PinyinUserWords user);

  void set_fuzzy(bool retroflex, bool nasal, bool nl);
  void clear_caches();

  // Model contents.
  std::uint32_t record_count() const;
  std::uint32_t text_count() const;
  std::uint32_t pair_entry_count() const;
  float backoff() const;
  PinyinRecord record(std::uint32_t i) const;
  // Text of a text id (empty for an id out of range).
  std::string text(std::int64_t id) const;
  // Pair cost in eighths / 8, or none.
  std::optional<float> pair_cost(std::int64_t earlier, std::int64_t later) const;
  // Best (smallest) cost of a text id among its records, or none.
  std::optional<float> best_cost(std::int64_t id) const;
  std::string_view extra_rows_text() const;
  std::vector<std::uint16_t> extra_order_keys() const;
  bool is_syllable(std::string_view s) const;

  std::vector<WordHit> lookup_exact(std::string_view pinyin, std::size_t limit) const;
  std::vector<WordHit> lookup_syllables(const SyllableQuery& query, std::size_t limit, std::size_t probes) const;

  // Code-table rows: records (code = pinyin without apostrophes) and the extra
  // rows, sorted by code, weight descending, order key.
  std::vector<TableEntry> table_entries() const;
  // The same rows as views of the model, or of strings added to `keep` where
  // a row's bytes differ from the model's; valid while both live.
  std::vector<TableRowView> table_rows(std::deque<std::string>& keep) const;

  SegmentResult segment(std::string_view letters) const;
  std::optional<std::string> split_syllables(std::string_view input) const;
  std::vector<std::string> fuzzy_variants(std::string_view syllable) const;

  // The decoder: at most `limit` choices, best first.
  std::vector<PinyinChoice> decode(std::string_view letters, std::int32_t context_id, std::string_view context_text,
                                   bool nothing_chosen, std::size_t limit);
  std::vector<WordHit> words_for(const SyllableQuery& query, bool single_syllable);

  std::size_t general_cache_size() const { return general_cache_.size(); }
  std::size_t single_cache_size() const { return single_cache_.size(); }

 private:
  using HitList = std::shared_ptr<const std::vector<WordHit>>;
  using Cache = std::unordered_map<SyllableQuery, HitList, SyllableQueryHash>;

  HitList words_for_shared(const SyllableQuery& query, bool single_syllable);
  // Hits of the fuzzy variants of a query whose pieces are all complete.
  void add_fuzzy_hits(const SyllableQuery& query, std::size_t limit, std::vector<WordHit>& hits);
  // fuzzy_variants, kept per syllable while the switches stay (a few hundred
  // syllables, asked for on every lookup of whole syllables).
  const std::vector<std::string>& variants_of(const std::string& syllable);
  // The learned words a query matches, put among its hits.
  void add_learned_hits(const SyllableQuery& query, std::vector<WordHit>& hits);
  float score_with_context(const WordHit& hit, std::int32_t context_id, std::string_view context_text) const;

  // Learned words that a query may match, without walking them all on every
  // lookup: sorted by piece count, then Pinyin, then word; rebuilt when the
  // learned words' stamp changes (the store cleared, replaced or copied), and
  // given each word learned since in its place.
  struct LearnedRef {
    std::size_t pieces;
    const PinyinUserEntry* entry;
  };
  // Points into user_: a copied or moved model starts with no index.
  struct LearnedIndex {
    std::vector<LearnedRef> refs;
    std::uint64_t stamp = 0;  // the words' stamp it was built for; 0: none
    std::size_t added = 0;    // words_added() already in refs
    LearnedIndex() = default;
    LearnedIndex(const LearnedIndex&) {}
    LearnedIndex& operator=(const LearnedIndex&) {
      refs.clear();
      stamp = 0;
      added = 0;
      return *this;
    }
  };
  const std::vector<LearnedRef>& learned_index();

  // The decoder's lattice of one segmentation, kept for the next key. Column t
  // holds the best ways to reach piece t; it depends only on the pieces before
  // t (and on the context word), so typing one more letter, which changes only
  // the last pieces, leaves the columns before them valid. The last column is
  // the exception: an incomplete piece typed last costs less.
  struct LatticeState {
    const WordHit* hit;  // null for the start state
    std::uint32_t start;
    std::int32_t back;  // index in the (sorted) column `start`
    float total;
  };
  struct Lattice {
    SyllableQuery pieces;
    std::vector<std::vector<LatticeState>> columns;
    std::vector<std::vector<HitList>> held;  // per column: the lists its states point into
  };
  // The words of some first pieces, ranked after the context word.
  struct RankedWords {
    SyllableQuery query;
    bool single;
    HitList hits;
    std::vector<std::pair<float, const WordHit*>> scored;  // into hits
  };
  // Lattices and ranked words of the last decode and the context they were
  // built for; emptied whenever the words, the learned words or the switches
  // may have changed.
  struct Lattices {
    std::vector<Lattice> list;
    std::vector<RankedWords> first_words;
    std::int64_t context_id = 0;
    std::string context_text;
    void clear() {
      list.clear();
      first_words.clear();
    }
  };

  // The later words listed after one earlier word, as a Bloom filter: the
  // lattice asks for the pair of nearly every state and every word after it,
  // and almost none of them is listed, so most answers need no search.
  // Built on first use from the model's (immutable) entries and kept.
  struct PairFilter {
    std::vector<std::uint64_t> bits;  // empty: no filter, every word may be listed
    unsigned log2_bits = 0;
    bool may_hold(std::uint32_t later) const;
  };
  const PairFilter* pair_filter(std::uint32_t earlier, std::uint32_t lo, std::uint32_t hi);

  // One decode's segmentations, lattices and choices (pinyin_decoder.cpp).
  struct Decoder;

  std::shared_ptr<const PinyinModel> model_;
  PinyinUserWords user_;
  LearnedIndex learned_;
  Lattices lattices_;
  std::unordered_map<std::uint32_t, PairFilter> pair_filters_;  // by earlier text id
  Cache general_cache_;
  Cache single_cache_;
  std::unordered_map<std::string, std::vector<std::string>> variants_;
  bool fuzzy_retroflex_ = false;
  bool fuzzy_nasal_ = false;
  bool fuzzy_nl_ = false;
};

// The packed cache file of the model's sets (see PinyinLm::open); none when
// caching is off.
std::optional<std::filesystem::path> pinyin_sets_cache_path(const std::filesystem::path& model_path);
// The model's sets as the data build ships them beside the model
// ("pinyin-lm-sets.bin" for "pinyin-lm.bin"); opening takes them before
// the cache's when they fit the model.
std::filesystem::path pinyin_sets_prebuilt_path(const std::filesystem::path& model_path);
// The Pinyin code table built from the model's rows, through the packed cache
// (a valid cached image of this maximum serves without opening the model);
// none when the model is missing or invalid. Writes the model's sets to the
// cache as well when they are not there. Without `use_cache` the cache is
// neither read nor written and the rows are packed in memory. File work: not
// for the typing path.
std::optional<CodeTable> code_table_from_pinyin_model(const std::filesystem::path& model_path,
                                                      std::uint32_t max_code_len, bool use_cache = true);
// Packs the model's rows into a code-table image file written atomically,
// stamped with the model;
// answers the number of rows written.
Result<std::uint32_t> table_file_from_pinyin_model(const std::filesystem::path& model_path,
                                                   const std::filesystem::path& out_path, std::uint32_t max_code_len);

}  // namespace kovra
