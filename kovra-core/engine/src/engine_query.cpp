// The candidate list of a typed code and the learned frequencies it reads.
#include <algorithm>
#include <atomic>
#include <deque>
#include <limits>

#include "engine_detail.h"
#include "kovra/base/bytes.h"
#include "kovra/base/numbers.h"
#include "kovra/base/text.h"
#include "kovra/base/threads.h"
#include "kovra/engine/engine.h"

namespace kovra {

namespace {

// The texts a list has taken so far. Lists are a few dozen long and built on
// every key: open addressing over views, one allocation per list, none per text.
class TextSet {
 public:
  explicit TextSet(std::size_t expected = 8) {
    std::size_t cap = 8;
    while (cap < expected * 2) cap *= 2;
    slots_.resize(cap);
  }
  // False when the text was there already.
  bool insert(std::string_view text) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    Slot& s = slots_[slot_of(text)];
    if (s.used) return false;
    s = {text, true};
    ++size_;
    return true;
  }
  bool contains(std::string_view text) const { return slots_[slot_of(text)].used; }

 private:
  struct Slot {
    std::string_view text;
    bool used = false;
  };
  // The slot holding text, else the free slot where it would go.
  std::size_t slot_of(std::string_view text) const {
    const std::uint64_t h = fnv1a64(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h ^ (h >> 29)) & mask;; i = (i + 1) & mask) {
      if (!slots_[i].used || slots_[i].text == text) return i;
    }
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.used) slots_[slot_of(s.text)] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// A row of the Wubi part before it becomes a candidate; it points into the
// table rows or user phrases that the query holds until it is done.
struct QueryRow {
  std::string_view code;
  std::string_view text;
  bool checked = true;       // the text is known to be UTF-8
  bool from_table = true;    // a Wubi table row
  bool from_pinyin = false;  // a Pinyin row mixed in
};

QueryRow row_of(const TableEntry& e) { return {e.code, e.text, true, true, false}; }
QueryRow row_of(const UserPhrase& p) { return {p.code, p.text, true, false, false}; }

void reindex(std::vector<Candidate>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) list[i].index = static_cast<std::uint32_t>(i);
}

// Walks the lists in order, keeps the first candidate of every text, stops at
// the limit. The lists are used up: kept candidates are moved out.
std::vector<Candidate> merge(std::initializer_list<std::span<Candidate>> lists, std::size_t limit) {
  std::size_t total = 0;
  for (std::span<Candidate> list : lists) total += list.size();
  std::vector<Candidate> out;
  // Never reallocated: the set's views point at the kept texts.
  out.reserve(std::min(total, limit));
  TextSet seen(std::min<std::size_t>(out.capacity(), 256));
  for (std::span<Candidate> list : lists) {
    for (Candidate& c : list) {
      if (out.size() >= limit) break;
      if (seen.contains(c.text)) continue;
      out.push_back(std::move(c));
      seen.insert(out.back().text);
    }
  }
  reindex(out);
  return out;
}

std::size_t leading_with_code(const std::vector<QueryRow>& rows, std::string_view code) {
  std::size_t k = 0;
  while (k < rows.size() && rows[k].code == code) ++k;
  return k;
}

}  // namespace

// Pinyin rows as candidates: one per text, at most limit. They carry their
// Pinyin code until the list is final; only the survivors are then given
// their Wubi code (finish_pinyin_codes), which costs a text search each.
// The rows are read in place.
template <typename RowNumbers>
static std::vector<Candidate> pinyin_candidates(const CodeTable& table, const RowNumbers& rows, std::size_t limit,
                                                std::string_view source) {
  std::vector<Candidate> out;
  TextSet seen(std::min<std::size_t>({limit, static_cast<std::size_t>(rows.size()), 256}));
  std::deque<std::string> repaired;  // the set's views of repaired texts point here
  for (std::uint32_t row : rows) {
    if (out.size() >= limit) break;
    std::string_view text = table.text_of(row);
    if (!utf8_valid(text)) text = repaired.emplace_back(utf8_lossy(text));
    if (!seen.insert(text)) continue;
    Candidate c;
    c.text = std::string(text);
    c.code = std::string(table.code_of(row));
    c.source = source;
    c.from_pinyin = true;
    c.index = static_cast<std::uint32_t>(out.size());
    out.push_back(std::move(c));
  }
  return out;
}

// pinyin_candidates of the table's first `asked` rows by code length. Most
// lists fill their limit from far fewer rows, so a short answer is asked
// first; it is the beginning of the long one.
static std::vector<Candidate> prefix_candidates(const CodeTable& table, std::string_view code, std::size_t asked,
                                                std::size_t limit, std::string_view source) {
  std::size_t ask = std::min(asked, limit + limit / 2 + 8);
  for (;;) {
    std::vector<std::uint32_t> rows = table.prefix_rows_by_length(code, ask);
    std::vector<Candidate> out = pinyin_candidates(table, rows, limit, source);
    if (out.size() >= limit || rows.size() < ask || ask >= asked) return out;
    ask = asked;
  }
}

// Pinyin candidates show the text's Wubi code, else their Pinyin code;
// reverse candidates only a Wubi code.
static void finish_pinyin_codes(const Engine& engine, std::vector<Candidate>& list) {
  for (Candidate& c : list) {
    if (!c.from_pinyin) continue;
    std::optional<std::string> wubi_code = engine.char_code(c.text);
    if (wubi_code || c.source == kSourceReverse) c.code = std::move(wubi_code);
  }
}

namespace {
// The longest usage answer kept for a one- or two-letter code.
constexpr std::size_t kKeptUsageRows = 160;
constexpr std::size_t kShortCodeSlots = 26 + 26 * 26;
}  // namespace

struct Engine::UsageWarm {
  std::shared_ptr<const CodeTable> table;
  Background<std::vector<UsageRows>> by_code;
};

void Engine::start_usage_warm() {
  usage_warm_.reset();
  if (!wubi) return;
  auto warm = std::make_shared<UsageWarm>();
  warm->table = wubi;
  // The worker holds the table: the last holder unmaps it, which is file
  // work, and so runs in place where file work stays on the caller's thread.
  // Without a thread the answers are ranked when first asked.
  warm->by_code = Background<std::vector<UsageRows>>::start(
      [table = wubi] {
        std::vector<UsageRows> rows(kShortCodeSlots);
        char code[2];
        for (std::size_t slot = 0; slot < kShortCodeSlots; ++slot) {
          std::string_view c;
          if (slot < 26) {
            code[0] = static_cast<char>('a' + slot);
            c = std::string_view(code, 1);
          } else {
            code[0] = static_cast<char>('a' + (slot - 26) / 26);
            code[1] = static_cast<char>('a' + (slot - 26) % 26);
            c = std::string_view(code, 2);
          }
          rows[slot].rows = table->prefix_rows_by_usage(c, kKeptUsageRows);
          rows[slot].asked = kKeptUsageRows;
        }
        return rows;
      },
      WhenNoThread::LeaveEmpty);
  if (!warm->by_code.empty()) usage_warm_ = std::move(warm);
}

bool Engine::short_codes_ranked() const { return !usage_warm_ || usage_warm_->by_code.ready(); }

void Engine::take_usage_warm() const {
  const std::vector<UsageRows>* ranked = usage_warm_ ? usage_warm_->by_code.get() : nullptr;
  if (!ranked) return;
  if (usage_warm_->table == wubi) {
    if (usage_cache_.table != wubi) {
      usage_cache_ = {};
      usage_cache_.table = wubi;
    }
    if (usage_cache_.by_code.empty()) usage_cache_.by_code.resize(kShortCodeSlots);
    // Copied, not moved: a copy of this engine may share the ranked answers.
    for (std::size_t slot = 0; slot < kShortCodeSlots; ++slot) {
      if (usage_cache_.by_code[slot].asked < kKeptUsageRows) usage_cache_.by_code[slot] = (*ranked)[slot];
    }
  }
  usage_warm_.reset();
}

std::span<const std::uint32_t> Engine::usage_rows(std::string_view code, std::size_t asked,
                                                  std::vector<std::uint32_t>& own) const {
  // The table never changes, so the answers of the shortest codes, which
  // rank thousands of rows, are kept. A shorter answer is the beginning of a
  // longer one: a kept answer serves every shorter question, and one that
  // came out shorter than asked holds all the rows there are.
  constexpr std::size_t kKept = kKeptUsageRows;
  auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  const bool kept = asked <= kKept && (code.size() == 1 || code.size() == 2) && letter(code[0]) &&
                    (code.size() == 1 || letter(code[1]));
  if (!kept) {
    own = wubi->prefix_rows_by_usage(code, asked);
    return own;
  }
  take_usage_warm();
  if (usage_cache_.table != wubi) {
    usage_cache_ = {};
    usage_cache_.table = wubi;
  }
  if (usage_cache_.by_code.empty()) usage_cache_.by_code.resize(kShortCodeSlots);
  const std::size_t slot =
      code.size() == 1 ? static_cast<std::size_t>(code[0] - 'a')
                       : 26 + static_cast<std::size_t>(code[0] - 'a') * 26 + static_cast<std::size_t>(code[1] - 'a');
  UsageRows& kept_rows = usage_cache_.by_code[slot];
  if (kept_rows.asked < asked && kept_rows.rows.size() >= kept_rows.asked) {
    kept_rows.rows = wubi->prefix_rows_by_usage(code, asked);
    kept_rows.asked = asked;
  }
  return std::span<const std::uint32_t>(kept_rows.rows).first(std::min(asked, kept_rows.rows.size()));
}

namespace {

// One query: the typed code, the most candidates wanted, the rows asked of a
// code table for them and the time that frequencies and context are read at.
struct QueryPlan {
  std::string_view code;
  std::size_t limit;
  std::size_t asked;
  double now;
};

// The Wubi rows kept for the list (at most limit, one per text) and what
// they point into besides the tables and the user's phrases: table rows
// copied out, and repaired copies of texts that are not valid UTF-8 (the
// Pinyin rows mixed in keep theirs here too).
struct QueryRows {
  std::vector<QueryRow> kept;
  std::vector<TableEntry> copied;
  std::deque<std::string> repaired;
};

// The user's phrases under a code, in the groups the list places apart, each
// in the order looked up.
struct UserWords {
  // Code-table words of exactly this code: they replace the table's row of
  // the same text.
  std::vector<const UserPhrase*> replacing;
  std::vector<const UserPhrase*> imported_exact, imported_longer;
  // Every other word, placed among the table's rows by its code.
  std::vector<const UserPhrase*> words_exact, words_longer;
  bool whole = false;  // false: only phrases of exactly the code were looked up

  void split(const UserDict& dict, std::string_view code, bool with_longer) {
    constexpr std::size_t kUserAsked = 200;
    std::vector<const UserPhrase*> user = dict.lookup_prefix_refs(code, with_longer ? kUserAsked : 1);
    replacing.clear(), imported_exact.clear(), imported_longer.clear(), words_exact.clear(), words_longer.clear();
    for (const UserPhrase* p : user) {
      const bool exact = p->code == code;
      if (!with_longer && !exact) continue;
      if (p->source == PhraseSource::CodeTable && exact) {
        replacing.push_back(p);
      } else if (p->source == PhraseSource::Imported) {
        (exact ? imported_exact : imported_longer).push_back(p);
      } else {
        (exact ? words_exact : words_longer).push_back(p);
      }
    }
    whole = with_longer;
  }
};

// Appends the row as the list's next candidate.
inline void add_candidate(std::vector<Candidate>& list, const QueryRow& r) {
  Candidate& c = list.emplace_back();
  c.text = std::string(r.text);
  c.code = std::string(r.code);
  c.source = r.from_pinyin ? kSourcePinyin : kSourceWubi;
  c.from_pinyin = r.from_pinyin;
  c.index = static_cast<std::uint32_t>(list.size() - 1);
}

}  // namespace

// Table rows, then the user's words placed among them, taken into the list
// from the front of that order one text at a time. The list is mostly full
// long before the end: what lies behind is only worked out (checked, sorted,
// looked up) once the list gets there.
struct Engine::WubiPart {
  WubiPart(const Engine& of, const QueryPlan& asked, QueryRows& into)
      : engine(of),
        table(*of.wubi),
        plan(asked),
        rows(into),
        user(split_user(of, asked.code)),
        replaced(user.replacing.size()),
        seen(std::min<std::size_t>(asked.limit, 256)) {
    for (const UserPhrase* p : user.replacing) replaced.insert(p->text);
    rows.kept.reserve(std::min<std::size_t>(plan.limit, 64));
  }

  // By usage the table's rows are read in place, each only when the list
  // gets to it. The order: code-table words, the table's rows of exactly the
  // code, the other words of exactly the code (imported last), the two most
  // recent longer words, the table's longer rows, the other longer words
  // most recent first, the imported longer words.
  void take_by_usage() {
    // Most lists are full after a few dozen rows: fewer are ranked first,
    // and the rest only when the list gets past them (the first rows of a
    // longer answer are the shorter answer).
    find_rows(std::min(plan.asked, plan.limit + plan.limit / 2 + 8));
    const std::size_t exact = exact_found();
    key_longer_words();
    recent_placed = std::min<std::size_t>(plan.code.size() > 1 ? 2 : 0, user.words_longer.size());
    std::partial_sort(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(recent_placed), recent.end(),
                      recent_first);
    (void)(take_user(user.replacing) && take_found(0, exact) && take_user(user.words_exact) &&
           take_user(user.imported_exact) && take_longer_words(0, recent_placed) &&
           take_found(exact, std::string_view::npos) && take_rest_by_usage());
  }

  // Otherwise the rows are copied out in code length order and the user's
  // words sorted in among them by code; code-table words go first, imported
  // words of exactly the code after the rows of that code, the other
  // imported words last.
  void take_by_code_length() {
    rows.copied = table.lookup_prefix(plan.code, plan.asked, true);
    std::vector<QueryRow> ordered;
    ordered.reserve(rows.copied.size());
    for (const TableEntry& e : rows.copied) ordered.push_back(row_of(e));
    if (!user.words_exact.empty() || !user.words_longer.empty()) {
      for (const UserPhrase* p : user.words_exact) ordered.push_back(row_of(*p));
      for (const UserPhrase* p : user.words_longer) ordered.push_back(row_of(*p));
      std::stable_sort(ordered.begin(), ordered.end(), [](const QueryRow& l, const QueryRow& r) {
        if (l.code.size() != r.code.size()) return l.code.size() < r.code.size();
        return l.code < r.code;
      });
    }
    const std::span<const QueryRow> all(ordered);
    const std::size_t exact = leading_with_code(ordered, plan.code);
    (void)(take_user(user.replacing) && take_rows(all.first(exact)) && take_user(user.imported_exact) &&
           take_rows(all.subspan(exact)) && take_user(user.imported_longer));
  }

 private:
  // A one-letter code places no longer phrase before the table's rows, so by
  // usage its longer phrases are only looked up when the list reaches its end.
  static UserWords split_user(const Engine& engine, std::string_view code) {
    UserWords user;
    user.split(engine.user_dict, code, code.size() > 1 || !engine.completions_by_usage);
    return user;
  }

  // False once the list is full.
  bool take(QueryRow r) {
    std::vector<QueryRow>& kept = rows.kept;
    if (kept.size() >= plan.limit) return false;
    if (!r.checked && !utf8_valid(r.text)) r.text = rows.repaired.emplace_back(utf8_lossy(r.text));
    r.checked = true;
    if (r.from_table && !user.replacing.empty() && replaced.contains(r.text)) return true;
    if (seen.insert(r.text)) kept.push_back(r);
    return kept.size() < plan.limit;
  }
  bool take_rows(std::span<const QueryRow> part) {
    for (const QueryRow& r : part) {
      if (!take(r)) return false;
    }
    return true;
  }
  bool take_user(std::span<const UserPhrase* const> part) {
    for (const UserPhrase* p : part) {
      if (!take(row_of(*p))) return false;
    }
    return true;
  }

  void find_rows(std::size_t n) {
    found = engine.usage_rows(plan.code, n, own_found);
    found_for = n;
  }
  // Whether rows past the end of `found` may still come.
  bool found_cut() const { return found.size() >= found_for && found_for < plan.asked; }
  // The leading rows of exactly the typed code, which may go on past the
  // first answer.
  std::size_t exact_found() {
    auto count = [&] {
      std::size_t k = 0;
      while (k < found.size() && table.code_of(found[k]) == plan.code) ++k;
      return k;
    };
    std::size_t exact = count();
    if (exact == found.size() && found_cut()) {
      find_rows(plan.asked);
      exact = count();
    }
    return exact;
  }
  // Rows [from, to) of the answer; to = npos: to its end.
  bool take_found(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (i >= found.size()) {
        if (!found_cut()) break;
        find_rows(plan.asked);
        if (i >= found.size()) break;
      }
      if (!take({table.code_of(found[i]), table.text_of(found[i]), false, true, false})) return false;
    }
    return true;
  }

  // The longer words go most recent first; they arrive ordered by code
  // length and code, which ends every tie. Only the first `recent_placed` go
  // among the table's rows; the rest is ordered when the list reaches it.
  static bool recent_first(const std::pair<std::int64_t, std::uint32_t>& l,
                           const std::pair<std::int64_t, std::uint32_t>& r) {
    if (l.first != r.first) return l.first > r.first;
    return l.second < r.second;
  }
  void key_longer_words() {
    recent.clear();
    recent.reserve(user.words_longer.size());
    for (std::size_t i = 0; i < user.words_longer.size(); ++i) {
      recent.emplace_back(user.words_longer[i]->last_used, static_cast<std::uint32_t>(i));
    }
  }
  bool take_longer_words(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (!take(row_of(*user.words_longer[recent[i].second]))) return false;
    }
    return true;
  }
  bool take_rest_by_usage() {
    if (!user.whole) {
      user.split(engine.user_dict, plan.code, true);
      key_longer_words();
    }
    std::sort(recent.begin() + static_cast<std::ptrdiff_t>(recent_placed), recent.end(), recent_first);
    return take_longer_words(recent_placed, recent.size()) && take_user(user.imported_longer);
  }

  const Engine& engine;
  const CodeTable& table;
  const QueryPlan& plan;
  QueryRows& rows;
  UserWords user;
  TextSet replaced;  // the texts of user.replacing
  TextSet seen;      // the texts kept
  // By usage: the table's answer so far (in the kept answers or in
  // own_found), and the rows it was asked for.
  std::vector<std::uint32_t> own_found;
  std::span<const std::uint32_t> found;
  std::size_t found_for = 0;
  // By usage: last_used and position of the longer words.
  std::vector<std::pair<std::int64_t, std::uint32_t>> recent;
  std::size_t recent_placed = 0;
};

namespace {

std::size_t rows_asked(std::size_t limit) {
  return limit > std::numeric_limits<std::size_t>::max() / 4 ? std::numeric_limits<std::size_t>::max() : 4 * limit;
}

// Codes beginning with "z": the Pinyin words of the whole code, then those of
// the rest of it as a reverse lookup of Wubi codes.
std::vector<Candidate> pinyin_and_reverse(const Engine& engine, const QueryPlan& plan) {
  std::vector<Candidate> from_pinyin, reverse;
  if (engine.pinyin && engine.pinyin_mix) {
    from_pinyin = prefix_candidates(*engine.pinyin, plan.code, plan.asked, plan.limit, kSourcePinyin);
  }
  if (engine.reverse_lookup && engine.pinyin && plan.code.size() > 1) {
    reverse = prefix_candidates(*engine.pinyin, plan.code.substr(1), plan.asked, plan.limit, kSourceReverse);
  }
  // Pinyin codes rarely begin with "z" and a consonant: then the reverse
  // rows are the list as they are (one per text, numbered in order).
  return from_pinyin.empty() ? std::move(reverse) : merge({from_pinyin, reverse}, plan.limit);
}

// What the user chose before under exactly this code goes first, inside the
// exact-code block and inside the longer codes.
void order_by_learned(const Engine& engine, const QueryPlan& plan, std::vector<QueryRow>& kept) {
  auto freq = plan.code.size() > 2 ? engine.user_freq.find(plan.code) : engine.user_freq.end();
  if (freq == engine.user_freq.end() || freq->second.empty()) return;
  const std::size_t exact = leading_with_code(kept, plan.code);
  struct Keyed {
    std::size_t i;
    const FreqEntry* entry;
    double score;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    auto it = freq->second.find(kept[i].text);
    const FreqEntry* e = it == freq->second.end() ? nullptr : &it->second;
    const double score =
        e ? engine_detail::decayed(e->score, static_cast<double>(e->last_used), plan.now, engine.freq_half_life) : 0.0;
    keyed.push_back({i, e, score});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [exact](const Keyed& l, const Keyed& r) {
    bool l_exact = l.i < exact, r_exact = r.i < exact;
    if (l_exact != r_exact) return l_exact;
    if ((l.entry != nullptr) != (r.entry != nullptr)) return l.entry != nullptr;
    if (l.entry) {
      if (l.score > r.score) return true;
      if (r.score > l.score) return false;
      if (l.entry->last_used != r.entry->last_used) return l.entry->last_used > r.entry->last_used;
    }
    return l.i < r.i;
  });
  std::vector<QueryRow> ordered;
  ordered.reserve(kept.size());
  for (const Keyed& k : keyed) ordered.push_back(kept[k.i]);
  kept = std::move(ordered);
}

// The Pinyin rows of exactly this code, one per text, at most limit.
std::vector<QueryRow> exact_pinyin_rows(const CodeTable& pinyin, const QueryPlan& plan,
                                        std::deque<std::string>& repaired) {
  std::vector<QueryRow> out;
  const auto [first, end] = pinyin.exact_rows(plan.code);
  const std::uint32_t stop = end - first > plan.asked ? first + static_cast<std::uint32_t>(plan.asked) : end;
  TextSet seen(std::min<std::size_t>({plan.limit, std::size_t(stop - first), 256}));
  for (std::uint32_t i = first; i < stop && out.size() < plan.limit; ++i) {
    std::string_view text = pinyin.text_of(i);
    if (!utf8_valid(text)) text = repaired.emplace_back(utf8_lossy(text));
    if (seen.insert(text)) out.push_back({pinyin.code_of(i), text, true, false, true});
  }
  return out;
}

// The Wubi rows as candidates, with Pinyin words mixed in: after the exact
// Wubi rows and again after the next few longer ones. Merged as views, so
// that each candidate is made once.
std::vector<Candidate> mix_pinyin(const Engine& engine, const QueryPlan& plan, QueryRows& rows) {
  const bool mixing = engine.pinyin && engine.pinyin_mix;
  if (mixing && rows.kept.empty()) {
    return prefix_candidates(*engine.pinyin, plan.code, plan.asked, plan.limit, kSourcePinyin);
  }
  std::vector<QueryRow> pinyin_exact;
  if (mixing) pinyin_exact = exact_pinyin_rows(*engine.pinyin, plan, rows.repaired);
  std::vector<Candidate> list;
  list.reserve(std::min(plan.limit, rows.kept.size() + pinyin_exact.size()));
  if (pinyin_exact.empty()) {
    // Nothing to interleave: the Wubi rows are already one per text.
    for (const QueryRow& r : rows.kept) add_candidate(list, r);
    return list;
  }
  const std::span<const QueryRow> wubi(rows.kept), pinyin(pinyin_exact);
  const std::size_t exact = leading_with_code(rows.kept, plan.code);
  const std::size_t middle_end = std::min(wubi.size(), exact + 8);
  const std::size_t pinyin_first = std::min<std::size_t>(3, pinyin.size());
  TextSet seen(std::min<std::size_t>(plan.limit, 256));
  for (std::span<const QueryRow> part :
       {wubi.first(exact), pinyin.first(pinyin_first), wubi.subspan(exact, middle_end - exact),
        pinyin.subspan(pinyin_first), wubi.subspan(middle_end)}) {
    for (const QueryRow& r : part) {
      if (list.size() >= plan.limit) break;
      if (seen.insert(r.text)) add_candidate(list, r);
    }
  }
  return list;
}

// What the user pushed down under this code goes last.
void push_down_demoted(const UserDict& dict, std::string_view code, std::vector<Candidate>& list) {
  if (!dict.has_demotions(code)) return;
  std::stable_partition(list.begin(), list.end(), [&](const Candidate& c) { return !dict.is_demoted(code, c.text); });
  reindex(list);
}

// Moves the candidates of [begin, end) that usually follow prev to the front
// of that block, the likeliest first; false when none does.
bool boost_block(const Engine& engine, const QueryPlan& plan, const std::string& prev, std::vector<Candidate>& list,
                 std::size_t begin, std::size_t end) {
  std::vector<std::pair<double, std::size_t>> boosted;
  for (std::size_t i = begin; i < end; ++i) {
    const double s = engine.context.score(prev, list[i].text, plan.now);
    if (s >= engine.context_min_score && !engine.user_dict.is_demoted(plan.code, list[i].text)) {
      boosted.emplace_back(s, i);
    }
  }
  if (boosted.empty()) return false;
  std::stable_sort(boosted.begin(), boosted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<bool> is_boosted(end - begin, false);
  std::vector<Candidate> block;
  block.reserve(end - begin);
  for (const auto& [s, i] : boosted) {
    is_boosted[i - begin] = true;
    block.push_back(std::move(list[i]));
  }
  for (std::size_t i = begin; i < end; ++i) {
    if (!is_boosted[i - begin]) block.push_back(std::move(list[i]));
  }
  std::move(block.begin(), block.end(), list.begin() + static_cast<std::ptrdiff_t>(begin));
  return true;
}

// What usually follows the previous commit moves forward, within the
// candidates of the typed length and within the longer completions.
void boost_by_context(const Engine& engine, const QueryPlan& plan, std::vector<Candidate>& list) {
  if (plan.code.size() <= 2 || !engine.context_ranking || list.size() < 2 || engine.history.empty() ||
      !(plan.now - engine.history.back().time <= engine.context_window)) {
    return;
  }
  const std::string& prev = engine.history.back().text;
  std::size_t typed_length = 0;
  while (typed_length < list.size() && (list[typed_length].from_pinyin || !list[typed_length].code ||
                                        list[typed_length].code->size() <= plan.code.size())) {
    ++typed_length;
  }
  const bool first_changed = boost_block(engine, plan, prev, list, 0, typed_length);
  const bool longer_changed = boost_block(engine, plan, prev, list, typed_length, list.size());
  if (first_changed || longer_changed) reindex(list);
}

}  // namespace

std::vector<Candidate> Engine::query(std::string_view code, std::size_t limit, double now) const {
  if (code.empty() || limit == 0) return {};
  const QueryPlan plan{code, limit, rows_asked(limit), now};
  std::vector<Candidate> list;
  if (is_lookup_code(code)) {
    // Pinyin and reverse lookup only; demotions are Wubi codes' own.
    list = pinyin_and_reverse(*this, plan);
  } else {
    QueryRows rows;
    if (wubi) {
      WubiPart part(*this, plan, rows);
      if (completions_by_usage) {
        part.take_by_usage();
      } else {
        part.take_by_code_length();
      }
      order_by_learned(*this, plan, rows.kept);
    }
    list = mix_pinyin(*this, plan, rows);
    push_down_demoted(user_dict, code, list);
  }
  boost_by_context(*this, plan, list);
  finish_pinyin_codes(*this, list);
  return list;
}

void Engine::record_choice(std::string_view code, std::string_view text, double now) {
  if (code.size() <= 2 || !learn_frequency) return;
  FreqTexts& texts = user_freq[std::string(code)];
  auto it = texts.find(text);
  double score = 1.0;
  if (it != texts.end()) {
    score =
        engine_detail::decayed(it->second.score, static_cast<double>(it->second.last_used), now, freq_half_life) + 1.0;
  }
  texts.insert_or_assign(std::string(text), FreqEntry{score, whole_seconds(now)});
  freq_dirty = true;
}

void Engine::forget_choice(std::string_view code, std::string_view text) {
  auto it = user_freq.find(code);
  if (it == user_freq.end()) return;
  auto entry = it->second.find(text);
  if (entry == it->second.end()) return;
  it->second.erase(entry);
  freq_dirty = true;
}

}  // namespace kovra
