#include "kovra/lexicon/discover_words.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "kovra/base/text.h"
#include "kovra/lexicon/discovery.h"

namespace kovra {

namespace {

constexpr std::size_t kMaxGram = 4;  // candidates are 2 to 4 characters long
constexpr std::uint32_t kCodeMask = 0x3FFFF;
constexpr std::size_t kAhead = 16;  // positions between a prefetch and its use

// Function characters: a string that begins or ends with one is bounded by
// grammar, not a word of its own. ("向" is listed twice in the source list.)
constexpr std::u32string_view kStopChars =
    U"的了是在和与及或也都就还又很吗呢吧啊呀哦嗯着过把被给让从对向往于而且但并个这那哪些我你他她它们您之其有为以到说要"
    U"会能可道笑问听叫罢里时等便只因忙命去来走看才再将向";

// A name is often a surname and a given name the engine already knows.
constexpr std::u32string_view kSurnameChars =
    U"王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭"
    U"陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤常温康施文牛樊葛邢安齐易"
    U"乔伍庞颜倪庄聂章鲁岳翟殷詹申欧耿关兰焦俞左柳甘祝包宁尚符舒阮柯纪梅童凌毕单季裴霍涂成苗谷盛曲翁冉骆蓝路游辛靳管柴"
    U"蒙鲍华喻祁蒲房滕屈饶解牟艾尤阳时穆农司卓古吉缪简车项连芦麦褚娄窦戚岑景党宫费卜冷晏席卫米柏宗瞿桂全佟应臧闵苟邬边"
    U"卞姬师和仇栾隋商刁沙荣巫寇桑郎甄丛仲虞敖巩明佘池查麻苑迟邝";

// Membership of code points reduced to 18 bits, as the keys see them.
class CharSet {
 public:
  explicit CharSet(std::u32string_view chars) : bits_((kCodeMask + 1) / 64) {
    for (char32_t c : chars) bits_[(c & kCodeMask) / 64] |= std::uint64_t{1} << (c % 64);
  }
  bool has(char32_t c) const { return (bits_[(c & kCodeMask) / 64] >> (c % 64)) & 1; }

 private:
  std::vector<std::uint64_t> bits_;
};

// Strings are told apart by number instead of by their characters: the
// characters that can be part of a counted string get dense numbers, and a
// string of k characters is numbered by (number of its first k - 1, number of
// its last character), ranked in one radix sort per length. Sorting reads and
// writes memory in order, where a hash map of the same strings would miss the
// cache on nearly every occurrence.
void sort_by_key(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& at, std::uint64_t max_key) {
  const int width = std::bit_width(max_key);
  if (width == 0) return;
  const int passes = (width + 11) / 12;
  const int bits = (width + passes - 1) / passes;
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  std::vector<std::uint64_t> keys_to(keys.size());
  std::vector<std::uint32_t> at_to(at.size());
  std::vector<std::size_t> offset(std::size_t{1} << bits);
  for (int shift = 0; shift < width; shift += bits) {
    std::fill(offset.begin(), offset.end(), 0);
    for (std::uint64_t k : keys) ++offset[(k >> shift) & mask];
    std::size_t sum = 0;
    for (std::size_t& o : offset) sum += std::exchange(o, sum);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::size_t& o = offset[(keys[i] >> shift) & mask];
      keys_to[o] = keys[i];
      at_to[o] = at[i];
      ++o;
    }
    keys.swap(keys_to);
    at.swap(at_to);
  }
}

struct Candidate {
  std::string word;
  std::uint32_t count = 0;
  double cohesion = 0;
  std::size_t run = 0;
  std::size_t pos = 0;  // in the joined characters
  std::size_t len = 0;
};

// Where one candidate's neighbours go in the shared arrays: one entry per
// occurrence on each side. Kept apart from the candidates, small, as the
// neighbour scan reaches them in the order of the text.
struct NeighbourSlice {
  std::uint32_t next = 0;
  std::uint32_t end = 0;
};

// The spread of one side's neighbours, tallied instead of sorted. An entry 0
// is an edge (no Han code point is 0). The entropy is summed over the
// distinct neighbours in ascending order, as discovery_entropy sums it, so
// the figures are the same to the last bit.
class SpreadTally {
 public:
  SpreadTally() : tally_(std::size_t{1} << 18, 0) {}

  // The largest share of one neighbour, leaving the tally for entropy().
  double share(std::span<const std::uint32_t> side) {
    edges_ = 0;
    seen_.clear();
    std::uint32_t most = 0;
    for (std::uint32_t v : side) {
      if (v == 0) {
        ++edges_;
        continue;
      }
      std::uint32_t& t = tally_[v & 0x3FFFF];
      if (t++ == 0) seen_.push_back(v & 0x3FFFF);
      most = std::max(most, t);
    }
    total_ = static_cast<double>(side.size());
    if (side.empty()) return 1;
    if (edges_ > 0) most = std::max<std::uint32_t>(most, 1);
    return static_cast<double>(most) / total_;
  }

  // The entropy of the side last given to share(); clears the tally.
  double entropy() {
    std::sort(seen_.begin(), seen_.end());
    double h = 0.0;
    for (std::uint32_t v : seen_) {
      double p = static_cast<double>(tally_[v]) / total_;
      h -= p * std::log2(p);
    }
    if (edges_ > 0) {
      double p = 1.0 / total_;
      h -= static_cast<double>(edges_) * p * std::log2(p);
    }
    clear();
    return h;
  }

  void clear() {
    for (std::uint32_t v : seen_) tally_[v] = 0;
    seen_.clear();
  }

 private:
  std::vector<std::uint32_t> tally_;
  std::vector<std::uint32_t> seen_;
  std::uint64_t edges_ = 0;
  double total_ = 0;
};

// The Han runs joined into one array, with the bounds of each run.
struct Corpus {
  std::u32string chars;
  std::vector<std::size_t> run_start{0};  // one more than runs: the end
  std::size_t runs() const { return run_start.size() - 1; }
};

// The runs of discovery_han_runs (the same characters, the same cut at the
// budget: the run in progress is dropped), written straight into one array.
Corpus han_corpus(std::span<const std::string> texts, std::size_t budget) {
  Corpus c;
  std::size_t bytes = 0;
  for (const std::string& t : texts) bytes += t.size();
  c.chars.reserve(std::min(bytes / 3, budget));  // a Han character takes at least 3 bytes
  std::size_t seen = 0;
  for (const std::string& text : texts) {
    for (std::size_t i = 0; i < text.size();) {
      const char32_t ch = utf8_next(text, i);
      if (is_han(ch)) {
        c.chars.push_back(ch);
        if (++seen >= budget) {
          c.chars.resize(c.run_start.back());
          return c;
        }
      } else if (c.chars.size() > c.run_start.back()) {
        c.run_start.push_back(c.chars.size());
      }
    }
    if (c.chars.size() > c.run_start.back()) c.run_start.push_back(c.chars.size());
  }
  return c;
}

const CharSet& stop_chars() {
  static const CharSet set(kStopChars);
  return set;
}

const CharSet& surname_chars() {
  static const CharSet set(kSurnameChars);
  return set;
}

// A candidate that passed every test; `dropped` once it proves to be only a
// part of a more frequent accepted word.
struct Accepted {
  DiscoveredWord word;
  std::size_t candidate;
  bool dropped = false;
};

// One analysis, in the order its phases run: count the strings, examine
// them into candidates, gather the candidates' neighbours, accept, and drop
// the parts only ever seen inside an accepted word. Each phase frees what
// the later ones no longer read, to keep the peak of a large analysis low.
class WordFinder {
 public:
  WordFinder(std::span<const std::string> texts, const std::unordered_set<std::string>& known,
             const DiscoveryParams& params)
      : corpus_(han_corpus(texts, static_cast<std::size_t>(params.max_chars))),
        chars_(corpus_.chars.data()),
        n_(corpus_.chars.size()),
        min_count_(params.min_count),
        known_(known),
        params_(params),
        stop_(stop_chars()) {}

  bool empty() const { return n_ == 0; }

  // count_[k - 1][p]: occurrences of the k characters at p. A string is
  // counted only when both its shorter parts reach min_count (a string can
  // never occur more often than a part of it); the others keep 0, which
  // every test reads as "below min_count", as their true count is.
  // number_[k][p]: the number of the k characters at p among the distinct
  // counted strings of length k, from 1 (0 for one not counted).
  void count_strings() {
    count_.resize(kMaxGram);
    std::vector<std::uint32_t> char_number(kCodeMask + 1, 0);
    count_characters(char_number);
    for (std::size_t k = 2; k <= kMaxGram; ++k) count_length(k, char_number);
  }

  // Examines every counted string once, at its first occurrence; false when
  // none is a candidate. From here on number_[len][p] holds the candidate
  // number of the string at p (i + 1 for candidate i, 0 for none).
  bool find_candidates() {
    // evaluated[k][number]: 0 not examined yet, -1 refused, i + 1 the
    // candidate i. Once a position's strings are examined, their numbers are
    // not read again, so they can be overwritten by candidate numbers.
    std::array<std::vector<std::int32_t>, kMaxGram + 1> evaluated;
    for (std::size_t k = 2; k <= kMaxGram; ++k) evaluated[k].assign(std::size_t{distinct_[k]} + 1, 0);
    for (std::size_t r = 0; r < corpus_.runs(); ++r) {
      const std::size_t begin = corpus_.run_start[r], end = corpus_.run_start[r + 1];
      for (std::size_t p = begin; p + 2 <= end; ++p) {
        // The decisions are looked up by string number, far apart in memory:
        // ask for them a little ahead of the scan.
        if (p + kAhead < end)
          for (std::size_t len = 2; len <= kMaxGram; ++len)
            __builtin_prefetch(&evaluated[len][number_[len][p + kAhead]]);
        for (std::size_t len = 2; len <= std::min(kMaxGram, end - p); ++len) {
          std::uint32_t& slot = number_[len][p];
          std::uint32_t found = 0;
          if (examinable(p, len)) {
            std::int32_t& seen = evaluated[len][slot];
            if (seen == 0) seen = examine(r, p, len);
            if (seen > 0) found = static_cast<std::uint32_t>(seen);
          }
          slot = found;
        }
      }
    }
    count_ = {};
    return !candidates_.empty();
  }

  // Every occurrence of a candidate is one of its count, and gives one
  // entry on each side: the neighbour, or 0 for an edge (the run's end or a
  // function character).
  void gather_neighbours() {
    slices_.resize(candidates_.size());
    std::size_t occurrences = 0;
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      slices_[i].next = static_cast<std::uint32_t>(occurrences);
      occurrences += candidates_[i].count;
      slices_[i].end = static_cast<std::uint32_t>(occurrences);
    }
    left_.resize(occurrences);
    right_.resize(occurrences);
    for (std::size_t r = 0; r < corpus_.runs(); ++r) {
      const std::size_t begin = corpus_.run_start[r], end = corpus_.run_start[r + 1];
      for (std::size_t p = begin; p + 2 <= end; ++p) {
        if (p + kAhead < end)
          for (std::size_t len = 2; len <= kMaxGram; ++len)
            if (const std::uint32_t ahead = number_[len][p + kAhead]) __builtin_prefetch(&slices_[ahead - 1]);
        for (std::size_t len = 2; len <= std::min(kMaxGram, end - p); ++len) {
          const std::uint32_t v = number_[len][p];
          if (v == 0) continue;
          NeighbourSlice& slice = slices_[v - 1];
          if (slice.next == slice.end) continue;
          const std::size_t at = slice.next++;
          left_[at] = p > begin && !stop_.has(chars_[p - 1]) ? chars_[p - 1] : 0;
          right_[at] = p + len < end && !stop_.has(chars_[p + len]) ? chars_[p + len] : 0;
        }
      }
    }
  }

  // The candidates that pass the tests needing their neighbours and parts,
  // in candidate order (the order of first occurrence).
  std::vector<Accepted> accept() {
    std::vector<Accepted> accepted;
    accepted_at_.assign(candidates_.size(), -1);
    SpreadTally tally;
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      const std::optional<double> entropy = passes(i, tally);
      if (!entropy) continue;
      const Candidate& cand = candidates_[i];
      const std::size_t run_begin = corpus_.run_start[cand.run], run_end = corpus_.run_start[cand.run + 1];
      const std::size_t from = cand.pos >= run_begin + 8 ? cand.pos - 8 : run_begin;
      const std::size_t to = std::min(run_end, cand.pos + cand.len + 8);
      accepted_at_[i] = static_cast<std::int64_t>(accepted.size());
      accepted.push_back({DiscoveredWord{cand.word, u32_to_utf8(std::u32string_view(chars_ + from, to - from)),
                                         cand.count, cand.cohesion, *entropy},
                          i});
    }
    return accepted;
  }

  // A part of an accepted word that is no more frequent than the word is
  // only ever seen inside it.
  void drop_inner_parts(std::vector<Accepted>& accepted) const {
    for (const Accepted& w : accepted) {
      const Candidate& cand = candidates_[w.candidate];
      for (std::size_t from = 0; from < cand.len; ++from) {
        for (std::size_t len = 2; from + len <= cand.len; ++len) {
          if (len == cand.len) continue;
          const Candidate* part = candidate_at(cand.pos + from, len);
          if (!part) continue;
          const std::int64_t at = accepted_at_[static_cast<std::size_t>(part - candidates_.data())];
          if (at >= 0 && w.word.count >= accepted[static_cast<std::size_t>(at)].word.count)
            accepted[static_cast<std::size_t>(at)].dropped = true;
        }
      }
    }
  }

 private:
  // The single characters: every position's count, and dense numbers for
  // the characters that reach min_count, the only ones that end a counted
  // string.
  void count_characters(std::vector<std::uint32_t>& char_number) {
    std::vector<std::uint32_t> singles(kCodeMask + 1, 0);
    for (char32_t c : corpus_.chars) {
      std::uint32_t& v = singles[c & kCodeMask];
      if (v < std::numeric_limits<std::uint32_t>::max()) ++v;
    }
    count_[0].resize(n_);
    for (std::size_t p = 0; p < n_; ++p) count_[0][p] = singles[chars_[p] & kCodeMask];
    for (std::size_t c = 0; c <= kCodeMask; ++c)
      if (singles[c] > 0 && singles[c] >= min_count_) char_number[c] = ++distinct_[1];
  }

  // The strings of k characters whose two parts of k - 1 are counted: keyed
  // by the number of their head and their last character, sorted, and each
  // run of equal keys is one distinct string.
  void count_length(std::size_t k, const std::vector<std::uint32_t>& char_number) {
    const std::vector<std::uint32_t>& shorter = count_[k - 2];
    std::size_t m = 0;
    for (std::size_t r = 0; r < corpus_.runs(); ++r) {
      const std::size_t end = corpus_.run_start[r + 1];
      for (std::size_t p = corpus_.run_start[r]; p + k <= end; ++p)
        m += shorter[p] >= min_count_ && shorter[p + 1] >= min_count_;
    }
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> at;
    keys.reserve(m);
    at.reserve(m);
    const std::uint64_t radix = std::uint64_t{distinct_[1]} + 1;
    for (std::size_t r = 0; r < corpus_.runs(); ++r) {
      const std::size_t end = corpus_.run_start[r + 1];
      for (std::size_t p = corpus_.run_start[r]; p + k <= end; ++p) {
        if (shorter[p] < min_count_ || shorter[p + 1] < min_count_) continue;
        const std::uint64_t head = k == 2 ? char_number[chars_[p] & kCodeMask] : number_[k - 1][p];
        keys.push_back(head * radix + char_number[chars_[p + k - 1] & kCodeMask]);
        at.push_back(static_cast<std::uint32_t>(p));
      }
    }
    sort_by_key(keys, at, (std::uint64_t{distinct_[k - 1]} + 1) * radix);
    std::vector<std::uint32_t>& mine = count_[k - 1];
    std::vector<std::uint32_t>& numbers = number_[k];
    mine.assign(n_, 0);
    numbers.assign(n_, 0);
    for (std::size_t i = 0; i < keys.size();) {
      std::size_t j = i;
      while (j < keys.size() && keys[j] == keys[i]) ++j;
      ++distinct_[k];
      for (std::size_t t = i; t < j; ++t) {
        mine[at[t]] = static_cast<std::uint32_t>(j - i);
        numbers[at[t]] = distinct_[k];
      }
      i = j;
    }
  }

  // The tests that record nothing, cheapest first: they decide alike for
  // every occurrence of a string.
  bool examinable(std::size_t p, std::size_t len) const {
    if (count_[len - 1][p] < min_count_) return false;
    if (stop_.has(chars_[p]) || stop_.has(chars_[p + len - 1])) return false;
    for (std::size_t i = 1; i < len; ++i)
      if (chars_[p + i] != chars_[p]) return true;
    return false;
  }

  // The decision on the string at p of run r: its candidate number i + 1
  // when it holds together and the engine does not know it, else -1.
  std::int32_t examine(std::size_t r, std::size_t p, std::size_t len) {
    const double c = count_[len - 1][p];
    const double total = static_cast<double>(n_);
    double cohesion = std::numeric_limits<double>::infinity();
    for (std::size_t s = 1; s < len; ++s) {
      double ratio = c * total / (double(count_[s - 1][p]) * double(count_[len - s - 1][p + s]));
      if (!std::isnan(ratio)) cohesion = std::min(cohesion, ratio);
    }
    if (params_.min_cohesion > cohesion) return -1;
    std::string word = u32_to_utf8(std::u32string_view(chars_ + p, len));
    if (known_.contains(word)) return -1;
    Candidate cand;
    cand.word = std::move(word);
    cand.count = count_[len - 1][p];
    cand.cohesion = cohesion;
    cand.run = r;
    cand.pos = p;
    cand.len = len;
    candidates_.push_back(std::move(cand));
    return static_cast<std::int32_t>(candidates_.size());
  }

  // The entropy of candidate i when it passes every test, else none. Every
  // test refuses on its own, so the cheap ones go first and the entropies
  // are worked out only for candidates that pass all others.
  std::optional<double> passes(std::size_t i, SpreadTally& tally) const {
    const Candidate& cand = candidates_[i];
    const std::size_t p = cand.pos, len = cand.len;
    if (const Candidate* tail = candidate_at(p + 1, len - 1); tail && dominates(*tail, cand)) return std::nullopt;
    if (const Candidate* head = candidate_at(p, len - 1); head && dominates(*head, cand)) return std::nullopt;
    const std::size_t first = slices_[i].end - cand.count, filled = slices_[i].next - first;
    const std::span<const std::uint32_t> lefts(left_.data() + first, filled);
    const std::span<const std::uint32_t> rights(right_.data() + first, filled);
    if (!(tally.share(lefts) < params_.max_share)) {
      tally.clear();
      return std::nullopt;
    }
    const double left_entropy = tally.entropy();
    if (!(tally.share(rights) < params_.max_share)) {
      tally.clear();
      return std::nullopt;
    }
    const double entropy = std::min(left_entropy, tally.entropy());
    if (entropy < params_.min_entropy) return std::nullopt;
    const bool surname_start = (len == 2 || len == 3) && surname_chars().has(chars_[p]);
    if (!surname_start && len - 1 >= 2 && is_known(p + 1, len - 1)) return std::nullopt;
    if (len - 1 >= 2 && is_known(p, len - 1)) return std::nullopt;
    return entropy;
  }

  // A part that occurs half as often again as the whole stands on its own.
  static bool dominates(const Candidate& part, const Candidate& whole) {
    return (std::uint64_t{whole.count} * 3) / 2 < part.count;
  }

  bool is_known(std::size_t p, std::size_t len) const {
    return known_.contains(u32_to_utf8(std::u32string_view(chars_ + p, len)));
  }

  const Candidate* candidate_at(std::size_t p, std::size_t len) const {
    if (len < 2) return nullptr;
    const std::uint32_t v = number_[len][p];
    return v > 0 ? &candidates_[v - 1] : nullptr;
  }

  const Corpus corpus_;
  const char32_t* const chars_;
  const std::size_t n_;
  const std::uint64_t min_count_;
  const std::unordered_set<std::string>& known_;
  const DiscoveryParams& params_;
  const CharSet& stop_;
  std::vector<std::vector<std::uint32_t>> count_;
  std::array<std::vector<std::uint32_t>, kMaxGram + 1> number_;
  std::array<std::uint32_t, kMaxGram + 1> distinct_{};
  std::vector<Candidate> candidates_;
  std::vector<NeighbourSlice> slices_;
  std::vector<std::uint32_t> left_, right_;
  std::vector<std::int64_t> accepted_at_;
};

// The words kept, best first, at most `max_words`.
std::vector<DiscoveredWord> best_first(std::vector<Accepted>& accepted, std::uint64_t max_words) {
  std::vector<DiscoveredWord> out;
  for (Accepted& w : accepted)
    if (!w.dropped) out.push_back(std::move(w.word));
  std::sort(out.begin(), out.end(), [](const DiscoveredWord& x, const DiscoveredWord& y) {
    if (x.count != y.count) return x.count > y.count;
    return x.word < y.word;  // std::string compares as unsigned bytes
  });
  if (out.size() > max_words) out.resize(static_cast<std::size_t>(max_words));
  return out;
}

}  // namespace

NeighbourSpread discovery_spread(std::span<std::uint32_t> ids, std::uint64_t edges) {
  const double total = static_cast<double>(ids.size()) + static_cast<double>(edges);
  if (total == 0.0) return {};
  NeighbourSpread out;
  out.entropy = discovery_entropy(ids, edges);  // sorts ids
  std::size_t most = edges > 0 ? 1 : 0;
  for (std::size_t i = 0; i < ids.size();) {
    std::size_t j = i;
    while (j < ids.size() && ids[j] == ids[i]) ++j;
    most = std::max(most, j - i);
    i = j;
  }
  out.largest_share = static_cast<double>(most) / total;
  return out;
}

std::vector<DiscoveredWord> discover_words(std::span<const std::string> texts,
                                           const std::unordered_set<std::string>& known,
                                           const DiscoveryParams& params) {
  WordFinder finder(texts, known, params);
  if (finder.empty()) return {};
  finder.count_strings();
  if (!finder.find_candidates()) return {};
  finder.gather_neighbours();
  std::vector<Accepted> accepted = finder.accept();
  finder.drop_inner_parts(accepted);
  return best_first(accepted, params.max_words);
}

}  // namespace kovra
