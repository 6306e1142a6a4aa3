/*
 * Keeps a user's learned phrases, their demotions and a bounded pool of phrase candidates in
 * memory, and reads and writes them as one tab-separated file through LearnedFile. Each phrase is
 * owned by phrases_, keyed by text, while code_index_ maps each code to pointers into those
 * entries in the order they were stored, so store and remove must change both together. Editing
 * calls mark the file dirty and record removed texts and lifted demotions in dropped_ and lifted_.
 * When save merges lines another writer added, those records keep the merge from bringing removed
 * items back.
 */
#include "kovra/lexicon/userdict.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>

#include "kovra/base/files.h"
#include "kovra/base/numbers.h"
#include "kovra/base/text.h"
#include "kovra/base/tsv.h"

namespace kovra {
namespace {

// Pairs each phrase source with the word written in the file and a display label.
struct SourceName {
  PhraseSource source;
  std::string_view text;
  std::string_view label;
};

// phrase_source_from_text searches this table by word, while source_name indexes it by the enum's
// value, so each entry must sit at the position of its own value.
constexpr std::array<SourceName, 6> kSources{{
    {PhraseSource::Auto, "auto", "自动造词"},
    {PhraseSource::Pinyin, "pinyin", "拼音词"},
    {PhraseSource::Manual, "manual", "手动添加"},
    {PhraseSource::Imported, "imported", "导入"},
    {PhraseSource::Discovered, "discovered", "文档新词"},
    {PhraseSource::CodeTable, "codetable", "码表"},
}};

// Each written file starts with this header line; read_text passes it without its trailing line
// end.
constexpr std::string_view kHeader = "# Tarnix五笔 用户词库: kind\tcode\ttext\tcount\tlast_used\tsource\n";

const SourceName& source_name(PhraseSource source) {
  auto i = static_cast<std::size_t>(source);
  // A value past the table falls back to the first entry, so such a source reads and writes as
  // "auto".
  return kSources[i < kSources.size() ? i : 0];
}

// A code or text that can be stored: not empty (an empty field does not read
// back) and free of control characters (they would split or inject lines).
bool storable(std::string_view s) { return !s.empty() && !has_control_char(s); }

// One key for a demotion: code and text cannot hold a TAB.
std::string demotion_key(std::string_view code, std::string_view text) {
  std::string key(code);
  key += '\t';
  key += text;
  return key;
}

// Counts stop at the largest int64 instead of overflowing: a count already at the maximum stays
// there.
std::int64_t plus_one(std::int64_t n) { return n == std::numeric_limits<std::int64_t>::max() ? n : n + 1; }

}  // namespace

std::string_view phrase_source_text(PhraseSource source) { return source_name(source).text; }
std::string_view phrase_source_label(PhraseSource source) { return source_name(source).label; }

// Returns nullopt for an unknown word; read_text then takes Auto.
std::optional<PhraseSource> phrase_source_from_text(std::string_view text) {
  for (const auto& s : kSources) {
    if (s.text == text) return s.source;
  }
  return std::nullopt;
}

// A file that cannot be read leaves an empty dictionary that still holds the path. A file with a
// line it could not use is still loaded, and the file is noted as unreadable.
UserDict UserDict::load(const platform::Path& path) {
  UserDict dict;
  dict.file_ = LearnedFile(path);
  std::optional<std::string> bytes = dict.file_.read_bytes();
  if (!bytes) return dict;
  if (!dict.read_text(*bytes).whole()) dict.file_.note_unreadable();
  return dict;
}

EntryLines UserDict::read_text(std::string_view bytes) {
  // One phrase a line at most, and a phrase line takes at least 13 bytes
  // ("phrase\ta\tb\t\t" and its line end): the map never grows while
  // reading, and a file of empty lines reserves no more than its own size.
  std::size_t ends = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  // A file with no LF may end its lines with CR alone, so those are counted instead. Example: 1300
  // bytes with 200 line ends reserves min(201, 1300 / 13 + 1) = 101 entries.
  if (ends == 0) ends = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\r'));
  phrases_.reserve(std::min(ends + 1, bytes.size() / 13 + 1));
  return read_entry_lines(bytes, kHeader.substr(0, kHeader.size() - 1), [&](std::string_view line) {
    // The first six fields; a sixth ends at the next TAB like the others.
    const TsvFields<6> f(line);
    // A line needs at least five fields and a storable code and text; any other line returns false
    // and so counts against a whole read.
    if (f.size() < 5 || !storable(f[1]) || !storable(f[2])) return false;
    std::string_view kind = f[0], code = f[1], text = f[2];
    if (kind == "phrase") {
      if (phrases_.find(text) != phrases_.end()) return true;  // the first line of a text wins
      UserPhrase p;
      p.code = code;
      p.text = text;
      // An unparsable count reads as 1 and an unparsable time as 0, so a damaged number does not
      // drop the phrase.
      p.count = parse_i64(f[3]).value_or(1);
      p.last_used = parse_i64(f[4]).value_or(0);
      p.source = f.size() > 5 ? phrase_source_from_text(f[5]).value_or(PhraseSource::Auto) : PhraseSource::Auto;
      store(std::move(p));
      return true;
    }
    // Unlike phrase lines, a later demote line for the same code and text replaces the earlier
    // line's time.
    if (kind == "demote") {
      auto& texts = demotions_[std::string(code)];
      texts.insert_or_assign(std::string(text), parse_i64(f[4]).value_or(0));
      return true;
    }
    return false;
  });
}

// Returns the texts of the phrases taken from the file, each stored here with the outside line's
// code, count, time and source.
std::vector<std::string> UserDict::take_outside_changes() {
  std::vector<std::string> taken;
  if (!file_.dirty()) return taken;  // nothing of ours to write over it yet
  std::optional<std::string> bytes = file_.read_outside_change();
  if (!bytes) return taken;
  UserDict outside;
  // whole also collects conflicts below, so one note_unreadable covers both bad lines and
  // disagreements.
  bool whole = outside.read_text(*bytes).whole();
  // What this dictionary holds or dropped since it last wrote stays as it
  // is; the version that holds it otherwise is kept aside.
  for (const auto& [code, list] : outside.code_index_) {
    // These pointers point into outside.phrases_, which lives until the function returns;
    // store(*p) copies the phrase into this dictionary.
    for (const UserPhrase* p : list) {
      if (const UserPhrase* mine = find(p->text)) {
        // The same text under another code is a conflict; this dictionary's code stays.
        if (mine->code != p->code) whole = false;
      } else if (dropped_.count(p->text) != 0) {
        whole = false;
      } else {
        store(*p);
        taken.push_back(p->text);
      }
    }
  }
  for (const auto& [code, texts] : outside.demotions_) {
    for (const auto& [text, time] : texts) {
      // A demotion already held here keeps its own time.
      if (is_demoted(code, text)) continue;
      if (lifted_.count(demotion_key(code, text)) != 0) {
        whole = false;
        continue;
      }
      demotions_[code].emplace(text, time);
    }
  }
  if (!whole) file_.note_unreadable();
  return taken;
}
// Phrases come out grouped by code in the index's key order and, within a code, in the order they
// were stored. Demote lines follow with a count of 0 and an empty source, fields that read_text
// ignores for demotions.
std::string UserDict::to_text() const {
  std::string out(kHeader);
  for (const auto& [code, list] : code_index_) {
    for (const UserPhrase* p : list) {
      append_tsv_line(out, {"phrase", code, p->text, std::to_string(p->count), std::to_string(p->last_used),
                            phrase_source_text(p->source)});
    }
  }
  for (const auto& [code, texts] : demotions_) {
    for (const auto& [text, time] : texts) append_tsv_line(out, {"demote", code, text, "0", std::to_string(time), ""});
  }
  return out;
}

// take_outside_changes runs as save_merging's merge step. When a vector is given, the texts it
// took are appended to it.
Status UserDict::save(std::vector<std::string>* taken) {
  Status saved = file_.save_merging(
      [&] {
        std::vector<std::string> texts = take_outside_changes();
        if (taken) taken->insert(taken->end(), texts.begin(), texts.end());
      },
      [&] { return to_text(); });
  // dropped_ and lifted_ only guard unwritten edits against an outside copy. Once a save succeeds
  // and leaves nothing dirty, the file holds those edits, so the sets are cleared.
  if (saved && !file_.dirty()) {
    dropped_.clear();
    lifted_.clear();
  }
  return saved;
}

void UserDict::set_path(std::optional<platform::Path> path) { file_.set_path(std::move(path)); }

UserDict::UserDict(const UserDict& other)
    : file_(other.file_),
      phrases_(other.phrases_),
      demotions_(other.demotions_),
      candidates_(other.candidates_),
      candidate_queue_(other.candidate_queue_),
      dropped_(other.dropped_),
      lifted_(other.lifted_) {
  // The index holds pointers into other.phrases_, so each one is looked up again by text in this
  // copy's map. The find always succeeds because both maps hold the same texts.
  for (const auto& [code, list] : other.code_index_) {
    auto& mine = code_index_[code];
    mine.reserve(list.size());
    for (const UserPhrase* p : list) mine.push_back(&phrases_.find(p->text)->second);
  }
}

UserDict& UserDict::operator=(const UserDict& other) {
  // Goes through the copy constructor, so the index is rebuilt against this object's own map.
  if (this != &other) *this = UserDict(other);
  return *this;
}

// Callers store only texts that are not stored yet.
void UserDict::store(UserPhrase phrase) {
  // A text already present is left as it is and is not indexed again. The pointer pushed below
  // stays valid only while the entry stays in phrases_, which is why remove unlinks it before
  // erasing.
  std::string key = phrase.text;
  auto [it, inserted] = phrases_.try_emplace(std::move(key), std::move(phrase));
  if (!inserted) return;
  const std::string& code = it->second.code;
  // The file holds phrases in code order: a code is most often the last one
  // indexed or a new last one.
  auto at = code_index_.end();
  // Example: reading codes "a", "a", "b", the second "a" matches the last key, and "b" sorts after
  // it, so at stays end and is emplaced at the end with an exact hint. Only a code sorting before
  // the last key needs a full find.
  if (!code_index_.empty()) {
    auto last = std::prev(code_index_.end());
    if (last->first == code) {
      at = last;
    } else if (last->first > code) {
      at = code_index_.find(code);
    }
  }
  if (at == code_index_.end()) at = code_index_.emplace_hint(code_index_.end(), code, std::vector<UserPhrase*>{});
  at->second.push_back(&it->second);
}

// Removes the text from both the map and the eviction queue, so the queue keeps one slot per held
// candidate.
void UserDict::forget_candidate(std::string_view text) {
  auto it = candidates_.find(text);
  if (it == candidates_.end()) return;
  candidates_.erase(it);
  auto q = std::find(candidate_queue_.begin(), candidate_queue_.end(), text);
  if (q != candidate_queue_.end()) candidate_queue_.erase(q);
}

// A text stored under another code is refused. A known text has its count raised and its time
// renewed while its source stays; a new text starts at count 1. Either way, a text that was a
// candidate stops being one.
bool UserDict::add(std::string_view text, std::string_view code, PhraseSource source, double now) {
  if (!storable(text) || !storable(code)) return false;
  auto it = phrases_.find(text);
  if (it != phrases_.end()) {
    if (it->second.code != code) return false;
    it->second.count = plus_one(it->second.count);
    it->second.last_used = whole_seconds(now);
  } else {
    store(UserPhrase{std::string(code), std::string(text), 1, whole_seconds(now), source});
  }
  forget_candidate(text);
  file_.mark_dirty();
  return true;
}

// Unlinks the entry from its code's list before erasing it, because the list points at it. A list
// left empty is dropped. dropped_ keeps a merge before the next successful save from taking the
// outside copy back.
std::optional<UserPhrase> UserDict::remove(std::string_view text) {
  auto it = phrases_.find(text);
  if (it == phrases_.end()) return std::nullopt;
  auto idx = code_index_.find(it->second.code);
  if (idx != code_index_.end()) {
    auto& list = idx->second;
    auto at = std::find(list.begin(), list.end(), &it->second);
    if (at != list.end()) list.erase(at);
    if (list.empty()) code_index_.erase(idx);
  }
  UserPhrase removed = std::move(it->second);
  phrases_.erase(it);
  dropped_.insert(removed.text);
  file_.mark_dirty();
  return removed;
}

void UserDict::set_code(std::string_view text, std::string_view code) {
  if (!storable(code)) return;
  auto it = phrases_.find(text);
  if (it == phrases_.end() || it->second.code == code) return;
  // moved always holds a value, since the text was found above. Going through remove also puts the
  // text in dropped_, so an outside line under the old code is not taken back.
  std::optional<UserPhrase> moved = remove(text);
  moved->code = code;
  store(std::move(*moved));
  file_.mark_dirty();
}

std::vector<std::string> UserDict::remove_by_source(PhraseSource source) {
  // Texts are gathered first because removing while iterating phrases() would erase entries under
  // the loop.
  std::vector<std::string> texts = userdict_words_of_source(*this, source);
  for (const std::string& t : texts) remove(t);
  return texts;
}

void UserDict::demote(std::string_view code, std::string_view text, double now) {
  if (!storable(code) || !storable(text)) return;
  auto c = demotions_.find(code);
  if (c == demotions_.end()) c = demotions_.emplace(std::string(code), DemotedTexts{}).first;
  // Demoting an already demoted text renews its time.
  c->second.insert_or_assign(std::string(text), whole_seconds(now));
  file_.mark_dirty();
}

void UserDict::undemote(std::string_view code, std::string_view text) {
  auto c = demotions_.find(code);
  if (c != demotions_.end()) {
    auto t = c->second.find(text);
    if (t != c->second.end()) {
      c->second.erase(t);
      // The key goes into lifted_ only when a demotion was really removed, so a merge does not
      // restore it from the file.
      lifted_.insert(demotion_key(code, text));
    }
    if (c->second.empty()) demotions_.erase(c);
  }
  file_.mark_dirty();
}

bool UserDict::is_demoted(std::string_view code, std::string_view text) const {
  auto c = demotions_.find(code);
  return c != demotions_.end() && c->second.find(text) != c->second.end();
}

bool UserDict::has_demotions(std::string_view code) const { return demotions_.find(code) != demotions_.end(); }

// Returns pointers into this dictionary for codes starting with prefix: shortest codes first, then
// code byte order, with each code's phrases in stored order. The limit is checked before each
// code's list is added, so the result can run past it by the last code's phrases.
std::vector<const UserPhrase*> UserDict::lookup_prefix_refs(std::string_view prefix, std::size_t limit) const {
  std::vector<const UserPhrase*> found;
  if (prefix.empty() || phrases_.empty()) return found;
  // Codes arrive in byte order; grouping them by length (a counting pass, as
  // codes are short) gives length-then-bytes order and keeps each code's own.
  std::size_t longest = 0;
  for (auto it = code_index_.lower_bound(prefix);
       it != code_index_.end() && std::string_view(it->first).starts_with(prefix); ++it) {
    if (found.size() >= limit) break;
    found.insert(found.end(), it->second.begin(), it->second.end());
    longest = std::max(longest, it->first.size());
  }
  // Only the prefix code itself matched, so byte order is already length order.
  if (longest == prefix.size()) return found;
  constexpr std::size_t kCounted = 16;
  // Codes of 16 bytes or more do not fit the count array, so a stable sort by length gives the
  // same grouping.
  if (longest >= kCounted) {
    std::stable_sort(found.begin(), found.end(),
                     [](const UserPhrase* a, const UserPhrase* b) { return a->code.size() < b->code.size(); });
    return found;
  }
  // start[len + 1] counts phrases per code length, and the prefix sums turn start[len] into the
  // first slot of that length. Example: prefix "a" finding "aab" then "ab" gives start[2] = 0 and
  // start[3] = 1, so "ab" lands in slot 0 and "aab" in slot 1.
  std::array<std::size_t, kCounted + 1> start{};
  for (const UserPhrase* p : found) ++start[p->code.size() + 1];
  for (std::size_t k = 1; k <= kCounted; ++k) start[k] += start[k - 1];
  std::vector<const UserPhrase*> ordered(found.size());
  for (const UserPhrase* p : found) ordered[start[p->code.size()]++] = p;
  return ordered;
}

std::vector<UserPhrase> UserDict::lookup_prefix(std::string_view prefix, std::size_t limit) const {
  std::vector<UserPhrase> out;
  std::vector<const UserPhrase*> found = lookup_prefix_refs(prefix, limit);
  out.reserve(found.size());
  for (const UserPhrase* p : found) out.push_back(*p);
  return out;
}

// A new text takes a slot; when kMaxCandidates are held, the one queued first is evicted, however
// often it was seen since. Each side keeps at most kMaxNeighbours distinct neighbours, the first
// ones seen. Returns a copy.
PhraseCandidate UserDict::observe_candidate(std::string_view text, bool flag, std::string_view left,
                                            std::string_view right) {
  auto it = candidates_.find(text);
  if (it == candidates_.end()) {
    if (candidate_queue_.size() >= kMaxCandidates) {
      auto oldest = candidates_.find(candidate_queue_.front());
      if (oldest != candidates_.end()) candidates_.erase(oldest);
      candidate_queue_.pop_front();
    }
    candidate_queue_.emplace_back(text);
    it = candidates_.emplace(std::string(text), PhraseCandidate{}).first;
  }
  PhraseCandidate& c = it->second;
  c.occurrences = plus_one(c.occurrences);
  if (flag) c.flagged_occurrences = plus_one(c.flagged_occurrences);
  auto note = [](std::vector<std::string>& set, std::string_view t) {
    if (set.size() < PhraseCandidate::kMaxNeighbours && std::find(set.begin(), set.end(), t) == set.end())
      set.emplace_back(t);
  };
  note(c.left, left);
  note(c.right, right);
  return c;
}

std::pair<std::int64_t, std::int64_t> UserDict::candidate_counts(std::string_view text) const {
  const PhraseCandidate* c = candidate(text);
  // An unknown text counts {0, 0}.
  return c ? std::pair{c->occurrences, c->flagged_occurrences} : std::pair<std::int64_t, std::int64_t>{0, 0};
}

const PhraseCandidate* UserDict::candidate(std::string_view text) const {
  auto it = candidates_.find(text);
  return it == candidates_.end() ? nullptr : &it->second;
}

const UserPhrase* UserDict::find(std::string_view text) const {
  auto it = phrases_.find(text);
  return it == phrases_.end() ? nullptr : &it->second;
}

// The order follows the iteration order of phrases().
std::vector<std::string> userdict_words_of_source(const UserDict& dict, PhraseSource source) {
  std::vector<std::string> out;
  for (const auto& [text, p] : dict.phrases()) {
    if (p.source == source) out.push_back(text);
  }
  return out;
}

}  // namespace kovra
