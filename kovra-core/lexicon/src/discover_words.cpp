#include "kovra/lexicon/discover_words.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <string_view>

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
    U"的了是在和与及或也都就还又很吗呢吧啊呀哦嗯着过把被给让从对向往于而且但并个这那哪些我你他她它们您之其有为以到说要会能可道笑问听叫罢里时等便只因忙命去来走看才再将向";

// A name is often a surname and a given name the engine already knows.
constexpr std::u32string_view kSurnameChars =
    U"王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范"
    U"金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤常温康施文牛樊葛邢安齐易乔伍庞颜倪庄"
    U"聂章鲁岳翟殷詹申欧耿关兰焦俞左柳甘祝包宁尚符舒阮柯纪梅童凌毕单季裴霍涂成苗谷盛曲翁冉骆蓝路游辛靳管柴蒙鲍华喻祁蒲房滕"
    U"屈饶解牟艾尤阳时穆农司卓古吉缪简车项连芦麦褚娄窦戚岑景党宫费卜冷晏席卫米柏宗瞿桂全佟应臧闵苟邬边卞姬师和仇栾隋商刁沙"
    U"荣巫寇桑郎甄丛仲虞敖巩明佘池查麻苑迟邝";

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
  const Corpus corpus = han_corpus(texts, static_cast<std::size_t>(params.max_chars));
  const std::size_t n = corpus.chars.size();
  if (n == 0) return {};
  const char32_t* chars = corpus.chars.data();
  const std::uint64_t min_count = params.min_count;
  static const CharSet stop(kStopChars);
  static const CharSet surname(kSurnameChars);

  // count[k - 1][p]: occurrences of the k characters at p. A string is
  // counted only when both its shorter parts reach min_count (a string can
  // never occur more often than a part of it); the others keep 0, which
  // every test reads as "below min_count", as their true count is.
  // number[k][p]: the number of the k characters at p among the distinct
  // counted strings of length k, from 1 (0 for one not counted).
  std::vector<std::vector<std::uint32_t>> count(kMaxGram);
  std::array<std::vector<std::uint32_t>, kMaxGram + 1> number;
  std::array<std::uint32_t, kMaxGram + 1> distinct{};
  std::vector<std::uint32_t> char_number(kCodeMask + 1, 0);
  {
    std::vector<std::uint32_t> singles(kCodeMask + 1, 0);
    for (char32_t c : corpus.chars) {
      std::uint32_t& v = singles[c & kCodeMask];
      if (v < std::numeric_limits<std::uint32_t>::max()) ++v;
    }
    count[0].resize(n);
    for (std::size_t p = 0; p < n; ++p) count[0][p] = singles[chars[p] & kCodeMask];
    // Only characters that reach min_count end a counted string.
    for (std::size_t c = 0; c <= kCodeMask; ++c)
      if (singles[c] > 0 && singles[c] >= min_count) char_number[c] = ++distinct[1];
  }
  for (std::size_t k = 2; k <= kMaxGram; ++k) {
    const std::vector<std::uint32_t>& shorter = count[k - 2];
    std::size_t m = 0;
    for (std::size_t r = 0; r < corpus.runs(); ++r) {
      const std::size_t end = corpus.run_start[r + 1];
      for (std::size_t p = corpus.run_start[r]; p + k <= end; ++p)
        m += shorter[p] >= min_count && shorter[p + 1] >= min_count;
    }
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> at;
    keys.reserve(m);
    at.reserve(m);
    const std::uint64_t radix = std::uint64_t{distinct[1]} + 1;
    for (std::size_t r = 0; r < corpus.runs(); ++r) {
      const std::size_t end = corpus.run_start[r + 1];
      for (std::size_t p = corpus.run_start[r]; p + k <= end; ++p) {
        if (shorter[p] < min_count || shorter[p + 1] < min_count) continue;
        const std::uint64_t head = k == 2 ? char_number[chars[p] & kCodeMask] : number[k - 1][p];
        keys.push_back(head * radix + char_number[chars[p + k - 1] & kCodeMask]);
        at.push_back(static_cast<std::uint32_t>(p));
      }
    }
    sort_by_key(keys, at, (std::uint64_t{distinct[k - 1]} + 1) * radix);
    std::vector<std::uint32_t>& mine = count[k - 1];
    std::vector<std::uint32_t>& numbers = number[k];
    mine.assign(n, 0);
    numbers.assign(n, 0);
    for (std::size_t i = 0; i < keys.size();) {
      std::size_t j = i;
      while (j < keys.size() && keys[j] == keys[i]) ++j;
      ++distinct[k];
      for (std::size_t t = i; t < j; ++t) {
        mine[at[t]] = static_cast<std::uint32_t>(j - i);
        numbers[at[t]] = distinct[k];
      }
      i = j;
    }
  }
  char_number = {};

  // The tests that record nothing, cheapest first: they decide alike for
  // every occurrence of a string.
  auto examinable = [&](std::size_t p, std::size_t len) {
    if (count[len - 1][p] < min_count) return false;
    if (stop.has(chars[p]) || stop.has(chars[p + len - 1])) return false;
    for (std::size_t i = 1; i < len; ++i)
      if (chars[p + i] != chars[p]) return true;
    return false;
  };

  // evaluated[k][number]: 0 not examined yet, -1 refused, i + 1 the
  // candidate i. Once a position's strings are examined, their numbers are
  // not read again, so number[len][p] takes the string's candidate number
  // (i + 1, or 0 for none) from then on.
  std::array<std::vector<std::int32_t>, kMaxGram + 1> evaluated;
  for (std::size_t k = 2; k <= kMaxGram; ++k) evaluated[k].assign(std::size_t{distinct[k]} + 1, 0);
  std::vector<Candidate> candidates;
  const double total = static_cast<double>(n);
  for (std::size_t r = 0; r < corpus.runs(); ++r) {
    const std::size_t begin = corpus.run_start[r], end = corpus.run_start[r + 1];
    for (std::size_t p = begin; p + 2 <= end; ++p) {
      // The decisions are looked up by string number, far apart in memory:
      // ask for them a little ahead of the scan.
      if (p + kAhead < end)
        for (std::size_t len = 2; len <= kMaxGram; ++len) __builtin_prefetch(&evaluated[len][number[len][p + kAhead]]);
      for (std::size_t len = 2; len <= std::min(kMaxGram, end - p); ++len) {
        std::uint32_t& slot = number[len][p];
        std::uint32_t found = 0;
        if (examinable(p, len)) {
          std::int32_t& seen = evaluated[len][slot];
          if (seen == 0) {
            const double c = count[len - 1][p];
            double cohesion = std::numeric_limits<double>::infinity();
            for (std::size_t s = 1; s < len; ++s) {
              double ratio = c * total / (double(count[s - 1][p]) * double(count[len - s - 1][p + s]));
              if (!std::isnan(ratio)) cohesion = std::min(cohesion, ratio);
            }
            seen = -1;
            if (!(params.min_cohesion > cohesion)) {
              std::string word = u32_to_utf8(std::u32string_view(chars + p, len));
              if (!known.contains(word)) {
                Candidate cand;
                cand.word = std::move(word);
                cand.count = count[len - 1][p];
                cand.cohesion = cohesion;
                cand.run = r;
                cand.pos = p;
                cand.len = len;
                candidates.push_back(std::move(cand));
                seen = static_cast<std::int32_t>(candidates.size());
              }
            }
          }
          if (seen > 0) found = static_cast<std::uint32_t>(seen);
        }
        slot = found;
      }
    }
  }
  count = {};
  evaluated = {};
  if (candidates.empty()) return {};

  const auto& numbered = number;
  auto candidate_at = [&](std::size_t p, std::size_t len) -> Candidate* {
    if (len < 2) return nullptr;
    const std::uint32_t v = numbered[len][p];
    return v > 0 ? &candidates[v - 1] : nullptr;
  };

  // Every occurrence of a candidate is one of its count, and gives one
  // entry on each side: the neighbour, or 0 for an edge (the run's end or a
  // function character).
  std::vector<NeighbourSlice> slices(candidates.size());
  std::size_t occurrences = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    slices[i].next = static_cast<std::uint32_t>(occurrences);
    occurrences += candidates[i].count;
    slices[i].end = static_cast<std::uint32_t>(occurrences);
  }
  std::vector<std::uint32_t> left(occurrences), right(occurrences);
  for (std::size_t r = 0; r < corpus.runs(); ++r) {
    const std::size_t begin = corpus.run_start[r], end = corpus.run_start[r + 1];
    for (std::size_t p = begin; p + 2 <= end; ++p) {
      if (p + kAhead < end)
        for (std::size_t len = 2; len <= kMaxGram; ++len)
          if (const std::uint32_t ahead = number[len][p + kAhead]) __builtin_prefetch(&slices[ahead - 1]);
      for (std::size_t len = 2; len <= std::min(kMaxGram, end - p); ++len) {
        const std::uint32_t v = number[len][p];
        if (v == 0) continue;
        NeighbourSlice& slice = slices[v - 1];
        if (slice.next == slice.end) continue;
        const std::size_t at = slice.next++;
        left[at] = p > begin && !stop.has(chars[p - 1]) ? chars[p - 1] : 0;
        right[at] = p + len < end && !stop.has(chars[p + len]) ? chars[p + len] : 0;
      }
    }
  }

  auto dominates = [&](const Candidate& part, const Candidate& whole) {
    return (std::uint64_t{whole.count} * 3) / 2 < part.count;
  };
  auto is_known = [&](std::size_t p, std::size_t len) {
    return known.contains(u32_to_utf8(std::u32string_view(chars + p, len)));
  };

  struct Accepted {
    DiscoveredWord word;
    std::size_t candidate;
    bool dropped = false;
  };
  std::vector<Accepted> accepted;
  std::vector<std::int64_t> accepted_at(candidates.size(), -1);
  SpreadTally tally;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Candidate& cand = candidates[i];
    // Every test below refuses on its own, so the cheap ones go first and the
    // entropies are worked out only for candidates that pass all others.
    const std::size_t p = cand.pos, len = cand.len;
    if (const Candidate* tail = candidate_at(p + 1, len - 1); tail && dominates(*tail, cand)) continue;
    if (const Candidate* head = candidate_at(p, len - 1); head && dominates(*head, cand)) continue;
    const std::size_t first = slices[i].end - cand.count, filled = slices[i].next - first;
    const std::span<const std::uint32_t> lefts(left.data() + first, filled);
    const std::span<const std::uint32_t> rights(right.data() + first, filled);
    if (!(tally.share(lefts) < params.max_share)) {
      tally.clear();
      continue;
    }
    const double left_entropy = tally.entropy();
    if (!(tally.share(rights) < params.max_share)) {
      tally.clear();
      continue;
    }
    const double entropy = std::min(left_entropy, tally.entropy());
    if (entropy < params.min_entropy) continue;
    const bool surname_start = (len == 2 || len == 3) && surname.has(chars[p]);
    if (!surname_start && len - 1 >= 2 && is_known(p + 1, len - 1)) continue;
    if (len - 1 >= 2 && is_known(p, len - 1)) continue;

    const std::size_t run_begin = corpus.run_start[cand.run], run_end = corpus.run_start[cand.run + 1];
    const std::size_t from = p >= run_begin + 8 ? p - 8 : run_begin;
    const std::size_t to = std::min(run_end, p + len + 8);
    accepted_at[i] = static_cast<std::int64_t>(accepted.size());
    accepted.push_back({DiscoveredWord{cand.word, u32_to_utf8(std::u32string_view(chars + from, to - from)),
                                       cand.count, cand.cohesion, entropy},
                        i});
  }

  // A part of an accepted word that is no more frequent than the word is
  // only ever seen inside it.
  for (const Accepted& w : accepted) {
    const Candidate& cand = candidates[w.candidate];
    for (std::size_t from = 0; from < cand.len; ++from) {
      for (std::size_t len = 2; from + len <= cand.len; ++len) {
        if (len == cand.len) continue;
        const Candidate* part = candidate_at(cand.pos + from, len);
        if (!part) continue;
        const std::int64_t at = accepted_at[static_cast<std::size_t>(part - candidates.data())];
        if (at >= 0 && w.word.count >= accepted[static_cast<std::size_t>(at)].word.count)
          accepted[static_cast<std::size_t>(at)].dropped = true;
      }
    }
  }

  std::vector<DiscoveredWord> out;
  for (Accepted& w : accepted)
    if (!w.dropped) out.push_back(std::move(w.word));
  std::sort(out.begin(), out.end(), [](const DiscoveredWord& x, const DiscoveredWord& y) {
    if (x.count != y.count) return x.count > y.count;
    return x.word < y.word;  // std::string compares as unsigned bytes
  });
  if (out.size() > params.max_words) out.resize(static_cast<std::size_t>(params.max_words));
  return out;
}

}  // namespace kovra
