// The query engine: the Wubi and Pinyin code tables, the user's phrases, the
// previous-word context, the learned per-code frequencies and the chain of
// recent commits from which phrases are learned. It answers the candidates
// of a typed code, gives words their Wubi phrase codes, learns from commits
// and edits the user's word library. The owner serialises every call; the
// engine has no lock, and it saves only when asked. Creating it opens the two
// tables on worker threads and waits for them; the context file is read on a
// worker that the first use of the context waits for.
// wubi_user_freq.tsv: see kovra-core/engine/formats/wubi_user_freq.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kovra/base/files.h"
#include "kovra/base/platform.h"
#include "kovra/base/result.h"
#include "kovra/base/threads.h"
#include "kovra/lexicon/context.h"
#include "kovra/lexicon/table.h"
#include "kovra/lexicon/userdict.h"

namespace kovra {

// One entry of a candidate list.
struct Candidate {
  std::string text;
  // The Wubi code when known (Pinyin rows without a Wubi code carry their
  // Pinyin code; reverse rows carry none).
  std::optional<std::string> code;
  // "wubi", "pinyin", "reverse" or "guess".
  std::string_view source;
  // Position in the answered list.
  std::uint32_t index = 0;
  // Pinyin and reverse candidates are never committed automatically.
  bool from_pinyin = false;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

inline constexpr std::string_view kSourceWubi = "wubi";
inline constexpr std::string_view kSourcePinyin = "pinyin";
inline constexpr std::string_view kSourceReverse = "reverse";
inline constexpr std::string_view kSourceGuess = "guess";

// One commit of the learning chain.
struct HistoryEntry {
  std::string text;
  double time = 0.0;  // Unix seconds
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// The last word of the last Pinyin commit, the Pinyin decoder's context.
struct PinyinContext {
  std::string word;
  std::uint32_t word_id = 0;
  double time = 0.0;
  friend bool operator==(const PinyinContext&, const PinyinContext&) = default;
};

// A learned choice of a text under a typed code.
struct FreqEntry {
  double score = 0.0;
  std::int64_t last_used = 0;  // whole Unix seconds
  friend bool operator==(const FreqEntry&, const FreqEntry&) = default;
};

struct ImportCounts {
  std::uint64_t added = 0, existing = 0, unencodable = 0, kept_unique = 0;
  friend bool operator==(const ImportCounts&, const ImportCounts&) = default;
};

struct CodeTableCounts {
  std::uint64_t added = 0, existing = 0, conflicting = 0;
  // Rows refused because their code is not 1 to 4 letters a to z or their
  // text is empty or holds a control character; never stored.
  std::uint64_t invalid = 0;
  friend bool operator==(const CodeTableCounts&, const CodeTableCounts&) = default;
};

// A code the Wubi table can hold: 1 to 4 letters a to z.
bool is_valid_wubi_code(std::string_view code);
// A code beginning with "z", which no Wubi code does: it lists the Pinyin
// words of the code and the reverse look-up of the rest, and what is learned
// or demoted under Wubi codes never applies to it.
inline bool is_lookup_code(std::string_view code) { return !code.empty() && code.front() == 'z'; }

class Engine {
 public:
  using FreqTexts = std::unordered_map<std::string, FreqEntry, TextHash, std::equal_to<>>;
  using FreqMap = std::unordered_map<std::string, FreqTexts, TextHash, std::equal_to<>>;
  using OverrideMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

  static constexpr std::size_t kHistoryMax = 5;
  static constexpr std::uint32_t kWubiMaxCode = 4;
  static constexpr std::uint32_t kPinyinMaxCode = 24;

  // Builds the engine from the data folders (in order of preference) and the
  // user folder. Never fails: what cannot be read is left out.
  static Engine create(std::span<const platform::Path> folders, const platform::Path& user_folder);
  // The same without any file: no tables, empty stores without paths.
  Engine();

  // The first "<name>.tsv", else "<name>.bin", folder by folder.
  static std::optional<platform::Path> find_table_file(std::span<const platform::Path> folders, std::string_view name);

  // Writes the dirty stores: user dictionary, context, frequencies. Each is
  // tried whatever another answered, and the first failure is answered (the
  // stores that failed stay dirty). Tends the tables first.
  Status save(double now);

  // A code table whose cache file was found damaged while typing answers
  // nothing; it is opened again on a worker (the damaged file deleted, the
  // table built anew, every block checked there), and the next call after
  // that is done swaps the new table in. Never waits and does no file work
  // itself: the typing path calls it once per event. Tables set directly
  // (not through create) are left as they are.
  void tend_tables();

  // The Wubi code of a text: its override, else the table's full code.
  std::optional<std::string> char_code(std::string_view text) const;
  bool knows_word(std::string_view text) const;
  std::unordered_set<std::string> known_words() const;
  // The weight of the text's row under its full Wubi code; 0 without one.
  std::int32_t table_weight(std::string_view text) const;

  // ---- Query (ordering of candidates) ----
  std::vector<Candidate> query(std::string_view code, std::size_t limit, double now) const;
  // True once the short codes' answers ranked on a worker after opening are
  // ready (or none are coming). Queries never wait for them; this is for
  // callers that want to measure or compare the settled state.
  bool short_codes_ranked() const;
  void record_choice(std::string_view code, std::string_view text, double now);
  void forget_choice(std::string_view code, std::string_view text);

  // ---- Phrase codes and learning ----
  std::optional<std::string> phrase_code(std::string_view text) const;
  void note_commit(std::string_view text, bool from_pinyin, double now);
  void learn_phrases(std::optional<std::string_view> next, double now, bool final);
  void break_chain(double now);

  // ---- Library edits ----
  std::optional<std::string> add_word(std::string_view text, PhraseSource source, double now);
  ImportCounts import_words(std::span<const std::string> words, bool keep_unique, double now);
  CodeTableCounts import_code_table(std::span<const std::pair<std::string, std::string>> rows, double now);
  void remove_word(std::string_view text);
  std::size_t remove_imported();
  // True when demoted, false when removed as a user word.
  bool delete_or_demote(std::string_view code, std::string_view text, double now);
  void clear_learned();

  // ---- Automatic-commit tests ----
  // Pinyin mix on, a Pinyin table, and a Pinyin code begins with these letters.
  bool is_pinyin_prefix(std::string_view code) const;
  bool is_dominant(std::string_view code, std::span<const Candidate> candidates) const;
  std::vector<Candidate> guess_code(std::string_view code, std::size_t limit) const;
  bool can_extend(std::string_view code, char32_t letter) const;

  // ---- State: plain fields the owning processor reads and writes ----
  UserDict user_dict;
  std::deque<HistoryEntry> history;  // oldest first, at most kHistoryMax
  std::optional<PinyinContext> pinyin_context;
  std::optional<platform::Path> freq_path;
  ContextModel context;
  OverrideMap code_overrides;
  FreqMap user_freq;
  bool freq_dirty = false;
  std::shared_ptr<const CodeTable> wubi;
  std::shared_ptr<const CodeTable> pinyin;

  double freq_half_life = 2592000.0;
  double context_min_score = 0.9;
  double association_min = 1.5;
  std::uint64_t phrase_learn_threshold = 2;
  double context_window = 8.0;

  bool pinyin_mix = true;
  bool reverse_lookup = true;
  bool completions_by_usage = true;
  bool learn_frequency = true;
  bool context_ranking = true;
  bool auto_learn_phrases = true;
  bool learn_pinyin_words = true;

  // Reads wubi_user_freq.tsv text (exposed for the file's tests and fuzzing),
  // skipping the lines that do not read; `seen` gets what was read and not.
  static FreqMap parse_freq_text(std::string_view text, EntryLines* seen = nullptr);
  std::string freq_to_text() const;

 private:
  void load_user_data(const platform::Path& user_folder);
  // The two halves of load_user_data: reading the user's files, then (with
  // the Wubi table in place) the code overrides and the phrases moved to the
  // table's codes.
  void load_user_files(const platform::Path& user_folder);
  void settle_user_codes();
  bool is_table_text(std::string_view text) const;
  // The Wubi table's rows and the user's phrases of one query, taken into
  // its list in order.
  struct WubiPart;
  // Character codes already looked up, by character; the texts viewed must
  // outlive the memo.
  using CharCodeMemo = std::unordered_map<std::string_view, std::optional<std::string>>;
  // phrase_code, asking the memo first for each character's code (none: ask
  // the table every time).
  std::optional<std::string> phrase_code_with(std::string_view text, CharCodeMemo* memo) const;
  // The Wubi row numbers of a code by usage, at most `asked`; may point into
  // the kept answers of one- and two-letter codes, else into `own`.
  std::span<const std::uint32_t> usage_rows(std::string_view code, std::size_t asked,
                                            std::vector<std::uint32_t>& own) const;

  // Kept answers of the Wubi table's usage order for codes of one and two
  // letters (row numbers), for the table they were taken from: these codes
  // rank the longest runs of the table and come back all the time. Filled by
  // query, which the owner serialises like every other call.
  struct UsageRows {
    std::vector<std::uint32_t> rows;
    std::size_t asked = 0;  // 0: not asked yet; fewer rows than asked: all there are
  };
  struct UsageCache {
    std::shared_ptr<const CodeTable> table;  // held, so its address is not reused
    std::vector<UsageRows> by_code;          // 26 + 26 * 26 slots
  };
  mutable UsageCache usage_cache_;
  // The same answers for every one- and two-letter code, ranked on a worker
  // after the engine opens; the first query after they are ready takes them
  // into usage_cache_ (never waiting for them), so the first use of a short
  // code in a session does not rank thousands of rows on the typing path.
  struct UsageWarm;
  mutable std::shared_ptr<UsageWarm> usage_warm_;
  void start_usage_warm();
  void take_usage_warm() const;

  // The Wubi table's full codes of the texts asked before: every Pinyin row
  // of a list and every learned gram needs one, and the same texts come back
  // key after key. The overrides are still looked at first on every call.
  struct CodeCache {
    std::shared_ptr<const CodeTable> table;  // held, so its address is not reused
    std::unordered_map<std::string, std::optional<std::string>, TextHash, std::equal_to<>> codes;
  };
  mutable CodeCache code_cache_;

  // What could not be read of the frequency file, kept aside before the
  // first write replaces it.
  LearnedFile freq_file_;

  // How a table was opened at create, to open it again after damage: with
  // the packed cache, or (when what the cache gives is damaged still)
  // packed in memory.
  using TableOpener = std::function<std::shared_ptr<const CodeTable>(bool use_cache)>;
  struct TableReopen {
    TableOpener open;
    Background<std::shared_ptr<const CodeTable>> job;
    // The damaged table last sent to a worker: it is sent once, so that a
    // table that cannot be opened again is not tried on every key.
    std::weak_ptr<const CodeTable> tried;
  };
  TableReopen wubi_reopen_;
  TableReopen pinyin_reopen_;
  // True when a new table was swapped in.
  static bool tend_table(std::shared_ptr<const CodeTable>& table, TableReopen& reopen);
};

}  // namespace kovra
