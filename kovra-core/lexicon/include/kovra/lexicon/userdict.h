// The user's own phrases: learned from consecutive commits, added by hand,
// imported, discovered in documents, typed by Pinyin or taken from code
// tables. Each phrase has one Wubi code. The dictionary also keeps the texts
// the user pushed down under a code (demotions) and, in memory only, the
// statistics of texts that automatic phrase learning is still watching.
// user_dict.tsv: see kovra-core/lexicon/formats/user_dict.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kovra/base/files.h"
#include "kovra/base/platform.h"
#include "kovra/base/result.h"
#include "kovra/base/text.h"

namespace kovra {

struct EntryLines;

// Where a phrase came from. The values are stored in the file by their text.
enum class PhraseSource : std::uint8_t {
  Auto = 0,
  Pinyin = 1,
  Manual = 2,
  Imported = 3,
  Discovered = 4,
  CodeTable = 5,
};

// "auto", "pinyin", "manual", "imported", "discovered", "codetable".
std::string_view phrase_source_text(PhraseSource source);
// The label shown to the user ("自动造词", "拼音词", ...).
std::string_view phrase_source_label(PhraseSource source);
// Exact match against the file texts.
std::optional<PhraseSource> phrase_source_from_text(std::string_view text);

struct UserPhrase {
  std::string code;
  std::string text;
  std::int64_t count = 1;
  std::int64_t last_used = 0;  // whole Unix seconds
  PhraseSource source = PhraseSource::Auto;
  friend bool operator==(const UserPhrase&, const UserPhrase&) = default;
};

// What automatic learning has seen of a text that is not a phrase yet.
struct PhraseCandidate {
  static constexpr std::size_t kMaxNeighbours = 4;
  std::vector<std::string> left;   // distinct texts seen right before it, first four
  std::vector<std::string> right;  // distinct texts seen right after it, first four
  std::int64_t occurrences = 0;
  std::int64_t flagged_occurrences = 0;
  friend bool operator==(const PhraseCandidate&, const PhraseCandidate&) = default;
};

class UserDict {
 public:
  static constexpr std::size_t kMaxCandidates = 2000;

  using PhraseMap = std::unordered_map<std::string, UserPhrase, TextHash, std::equal_to<>>;
  // code → text → demotion time (whole seconds), both in byte order.
  using DemotedTexts = std::map<std::string, std::int64_t, std::less<>>;
  using DemotionMap = std::map<std::string, DemotedTexts, std::less<>>;

  // Empty, no path, clean.
  UserDict() = default;
  // The code index points into the phrase map: a copy rebuilds it, a move
  // keeps the map's nodes and so the index.
  UserDict(const UserDict& other);
  UserDict& operator=(const UserDict& other);
  UserDict(UserDict&&) noexcept = default;
  UserDict& operator=(UserDict&&) noexcept = default;

  // Reads the file at path; a missing or unreadable file gives an empty
  // dictionary that keeps the path. Never fails. The result is clean.
  static UserDict load(const platform::Path& path);

  std::string to_text() const;

  // When dirty and with a path: writes to_text() atomically (keeping an
  // unreadable old file aside first); a failed write is answered and the
  // dictionary stays dirty. Without a path nothing is written. Success, or no
  // path, clears dirty. Not dirty: nothing happens. Rows another program
  // wrote into the file meanwhile are taken in first, and again when it
  // writes to the file while the save runs; `taken`, when given, gets the
  // texts of the phrases taken in.
  Status save(std::vector<std::string>* taken = nullptr);
  // When dirty and the file changed on disk since this dictionary last read
  // or wrote it: takes in the phrases and demotions of that version that it
  // neither holds nor dropped since, and answers the texts of the phrases
  // taken. A version holding something it could not take (a phrase under
  // another code, one dropped here, a line that does not read) is kept aside
  // as unreadable before the save writes over it.
  std::vector<std::string> take_outside_changes();

  // False when the text is stored under another code, or when the text or the
  // code is empty or holds a control character; nothing changes then.
  // Otherwise stores the phrase (or raises its count and renews last_used,
  // keeping its first source), forgets it as a candidate and answers true.
  bool add(std::string_view text, std::string_view code, PhraseSource source, double now);
  std::optional<UserPhrase> remove(std::string_view text);
  // Moves a stored phrase to another code, keeping count, time and source.
  void set_code(std::string_view text, std::string_view code);
  std::vector<std::string> remove_by_source(PhraseSource source);

  void demote(std::string_view code, std::string_view text, double now);
  // Marks the dictionary dirty even when nothing was demoted.
  void undemote(std::string_view code, std::string_view text);
  bool is_demoted(std::string_view code, std::string_view text) const;
  bool has_demotions(std::string_view code) const;

  // Copies of the phrases whose code starts with prefix: codes are visited in
  // byte order and whole, stopping before a code once `limit` phrases are
  // held (so the answer may pass the limit by the last code's size); then
  // ordered by code length and code bytes, keeping each code's own order.
  std::vector<UserPhrase> lookup_prefix(std::string_view prefix, std::size_t limit) const;
  // The same phrases in the same order, as pointers into the dictionary:
  // valid until it is next changed. The typing path reads them without
  // copying.
  std::vector<const UserPhrase*> lookup_prefix_refs(std::string_view prefix, std::size_t limit) const;

  // Counts one sighting of a candidate text (the flag counts it as flagged
  // too) with its neighbours, and answers its statistics. The oldest of 2000
  // candidates is dropped when a new one arrives.
  PhraseCandidate observe_candidate(std::string_view text, bool flag, std::string_view left, std::string_view right);
  // (occurrences, flagged occurrences), or (0, 0) when not a candidate.
  std::pair<std::int64_t, std::int64_t> candidate_counts(std::string_view text) const;
  const PhraseCandidate* candidate(std::string_view text) const;

  const UserPhrase* find(std::string_view text) const;
  const PhraseMap& phrases() const { return phrases_; }
  std::size_t phrase_count() const { return phrases_.size(); }
  const DemotionMap& demotions() const { return demotions_; }

  const std::optional<platform::Path>& path() const { return file_.path(); }
  // The owner unsets the path to keep a dictionary from ever being written.
  void set_path(std::optional<platform::Path> path);
  bool is_dirty() const { return file_.dirty(); }

 private:
  void store(UserPhrase phrase);
  void forget_candidate(std::string_view text);
  // Reads the lines of a file text into this dictionary.
  EntryLines read_text(std::string_view bytes);

  LearnedFile file_;
  PhraseMap phrases_;
  DemotionMap demotions_;
  std::unordered_map<std::string, PhraseCandidate, TextHash, std::equal_to<>> candidates_;
  std::deque<std::string> candidate_queue_;  // oldest first
  // code → its phrases in the order they were stored (pointers into phrases_,
  // whose nodes never move).
  std::map<std::string, std::vector<UserPhrase*>, std::less<>> code_index_;
  // What was removed since the file was last written (phrase texts, and
  // demotions as code TAB text): a version changed outside does not bring
  // them back.
  std::unordered_set<std::string> dropped_;
  std::unordered_set<std::string> lifted_;
};

// The texts of the phrases of one source, in no particular order.
std::vector<std::string> userdict_words_of_source(const UserDict& dict, PhraseSource source);

}  // namespace kovra
