#include "kovra/lexicon/discover_words.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "kovra/base/text.h"
#include "kovra/lexicon/discovery.h"

namespace kovra {

namespace {

constexpr std::size_t kMaxGram = 4;  // candidates are 2 to 4 characters long
constexpr std::uint32_t kCodeMask = 0x3FFFF;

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

// A string of 1 to 5 code points in two words. First: bits 0-2 the length,
// then the first three code points at 18 bits each from bit 3. Second: the
// fourth and fifth from bit 0. Han code points fit in 18 bits, so keys of Han
// strings are exact.
struct GramKey {
  std::uint64_t a = 0, b = 0;
};

GramKey pack(const char32_t* s, std::size_t len) {
  GramKey k{len, 0};
  for (std::size_t i = 0; i < len; ++i) {
    std::uint64_t c = s[i] & kCodeMask;
    if (i < 3) {
      k.a |= c << (3 + 18 * i);
    } else {
      k.b |= c << (18 * (i - 3));
    }
  }
  return k;
}

std::uint64_t hash_key(GramKey k) {
  constexpr std::uint64_t kMul = 0x517cc1b727220a95ULL;
  std::uint64_t h = (std::rotl(k.a * kMul, 5) ^ k.b) * kMul;
  return (h ^ (h >> 33)) * 0xff51afd7ed558ccdULL;
}

// Open addressing with linear probing over 16-byte slots: a key's second word
// uses 36 bits, so its top 28 carry the slot's value. A first word of 0 (a
// string of length 0) marks an empty slot.
class GramMap {
 public:
  static constexpr std::uint32_t kMaxValue = (1u << 28) - 1;

  explicit GramMap(std::size_t expected) { reset(expected); }

  // Empty, with room for `expected` keys without growing.
  void reset(std::size_t expected) {
    std::size_t cap = 16;
    while (cap - cap / 4 < expected) cap *= 2;
    slots_.assign(cap, Slot{});
    shift_ = 64 - std::countr_zero(cap);
    size_ = 0;
  }

  std::optional<std::uint32_t> get(GramKey k) const {
    for (std::size_t i = home(k);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (s.a == 0) return std::nullopt;
      if (s.a == k.a && (s.b & kKeyBits) == k.b) return static_cast<std::uint32_t>(s.b >> 36);
    }
  }

  // Adds one to the key's value (inserting it at 0), saturating.
  void increment(GramKey k) {
    Slot& s = find_or_insert(k);
    if ((s.b >> 36) < kMaxValue) s.b += std::uint64_t{1} << 36;
  }

  // Brings the key's home slot towards the cache ahead of its use.
  void prefetch(GramKey k) const { __builtin_prefetch(&slots_[home(k)]); }

  void set(GramKey k, std::uint32_t value) {
    Slot& s = find_or_insert(k);
    s.b = (s.b & kKeyBits) | (std::uint64_t{std::min(value, kMaxValue)} << 36);
  }

 private:
  static constexpr std::uint64_t kKeyBits = (std::uint64_t{1} << 36) - 1;
  struct Slot {
    std::uint64_t a = 0, b = 0;
  };

  std::size_t home(GramKey k) const { return static_cast<std::size_t>(hash_key(k) >> shift_); }

  Slot& find_or_insert(GramKey k) {
    if (size_ + 1 > slots_.size() - slots_.size() / 4) grow();
    for (std::size_t i = home(k);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& s = slots_[i];
      if (s.a == 0) {
        s.a = k.a;
        s.b = k.b;
        ++size_;
        return s;
      }
      if (s.a == k.a && (s.b & kKeyBits) == k.b) return s;
    }
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    --shift_;
    for (const Slot& s : old) {
      if (s.a == 0) continue;
      std::size_t i = home(GramKey{s.a, s.b & kKeyBits});
      while (slots_[i].a != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  int shift_ = 60;
  std::size_t size_ = 0;
};

struct Candidate {
  std::string word;
  std::uint32_t count = 0;
  double cohesion = 0;
  std::size_t run = 0;
  std::size_t pos = 0;  // in the joined characters
  std::size_t len = 0;
  std::size_t first = 0;  // of its neighbours in the shared arrays
  std::size_t left_n = 0, right_n = 0;
  std::uint64_t left_edges = 0, right_edges = 0;
};

// The Han runs joined into one array, with the bounds of each run.
struct Corpus {
  std::u32string chars;
  std::vector<std::size_t> run_start;  // one more than runs: the end
  std::size_t runs() const { return run_start.size() - 1; }
};

Corpus join_runs(std::vector<std::u32string> runs) {
  Corpus c;
  std::size_t n = 0;
  for (const auto& r : runs) n += r.size();
  c.chars.reserve(n);
  c.run_start.reserve(runs.size() + 1);
  for (auto& r : runs) {
    c.run_start.push_back(c.chars.size());
    c.chars += r;
    r = std::u32string();
  }
  c.run_start.push_back(c.chars.size());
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
  const Corpus corpus = join_runs(discovery_han_runs(texts, static_cast<std::size_t>(params.max_chars)));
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
  std::vector<std::vector<std::uint32_t>> count(kMaxGram);
  {
    std::vector<std::uint32_t> singles(kCodeMask + 1, 0);
    for (char32_t c : corpus.chars) {
      std::uint32_t& v = singles[c & kCodeMask];
      if (v < std::numeric_limits<std::uint32_t>::max()) ++v;
    }
    count[0].resize(n);
    for (std::size_t p = 0; p < n; ++p) count[0][p] = singles[chars[p] & kCodeMask];
  }
  {
    GramMap counts(0);
    std::vector<std::uint32_t> todo;  // the positions counted at this length
    constexpr std::size_t kAhead = 12;
    for (std::size_t k = 2; k <= kMaxGram; ++k) {
      const std::vector<std::uint32_t>& shorter = count[k - 2];
      std::vector<std::uint32_t>& mine = count[k - 1];
      mine.assign(n, 0);
      todo.clear();
      for (std::size_t r = 0; r < corpus.runs(); ++r) {
        const std::size_t end = corpus.run_start[r + 1];
        for (std::size_t p = corpus.run_start[r]; p + k <= end; ++p)
          if (shorter[p] >= min_count && shorter[p + 1] >= min_count) todo.push_back(static_cast<std::uint32_t>(p));
      }
      counts.reset(todo.size());
      for (std::size_t i = 0; i < todo.size(); ++i) {
        if (i + kAhead < todo.size()) counts.prefetch(pack(chars + todo[i + kAhead], k));
        counts.increment(pack(chars + todo[i], k));
      }
      for (std::size_t i = 0; i < todo.size(); ++i) {
        if (i + kAhead < todo.size()) counts.prefetch(pack(chars + todo[i + kAhead], k));
        mine[todo[i]] = *counts.get(pack(chars + todo[i], k));
      }
    }
  }

  // The tests that record nothing, cheapest first: they decide alike for
  // every occurrence of a string.
  auto examinable = [&](std::size_t p, std::size_t len) {
    if (count[len - 1][p] < min_count) return false;
    if (stop.has(chars[p]) || stop.has(chars[p + len - 1])) return false;
    for (std::size_t i = 1; i < len; ++i)
      if (chars[p + i] != chars[p]) return true;
    return false;
  };

  // Examined strings: 0 refused, i + 1 the candidate i. Once a position's
  // strings are examined, their counts are no longer read (cohesion reads
  // parts at this position and later ones), so count[len - 1][p] takes the
  // string's candidate number (i + 1, or 0 for none) from then on.
  GramMap evaluated(1024);
  std::vector<Candidate> candidates;
  const double total = static_cast<double>(n);
  for (std::size_t r = 0; r < corpus.runs(); ++r) {
    const std::size_t begin = corpus.run_start[r], end = corpus.run_start[r + 1];
    for (std::size_t p = begin; p + 2 <= end; ++p) {
      std::array<std::uint32_t, kMaxGram + 1> found{};
      for (std::size_t len = 2; len <= std::min(kMaxGram, end - p); ++len) {
        if (!examinable(p, len)) continue;
        const GramKey key = pack(chars + p, len);
        if (std::optional<std::uint32_t> seen = evaluated.get(key)) {
          found[len] = *seen;
          continue;
        }
        const double c = count[len - 1][p];
        double cohesion = std::numeric_limits<double>::infinity();
        for (std::size_t s = 1; s < len; ++s) {
          double ratio = c * total / (double(count[s - 1][p]) * double(count[len - s - 1][p + s]));
          if (!std::isnan(ratio)) cohesion = std::min(cohesion, ratio);
        }
        if (params.min_cohesion > cohesion) {
          evaluated.set(key, 0);
          continue;
        }
        std::string word = u32_to_utf8(std::u32string_view(chars + p, len));
        if (known.contains(word)) {
          evaluated.set(key, 0);
          continue;
        }
        found[len] = static_cast<std::uint32_t>(candidates.size() + 1);
        evaluated.set(key, found[len]);
        Candidate cand;
        cand.word = std::move(word);
        cand.count = count[len - 1][p];
        cand.cohesion = cohesion;
        cand.run = r;
        cand.pos = p;
        cand.len = len;
        candidates.push_back(std::move(cand));
      }
      for (std::size_t len = 2; len <= kMaxGram; ++len) count[len - 1][p] = found[len];
    }
  }
  evaluated.reset(0);
  if (candidates.empty()) return {};

  const std::vector<std::vector<std::uint32_t>>& numbered = count;
  auto candidate_at = [&](std::size_t p, std::size_t len) -> Candidate* {
    if (len < 2) return nullptr;
    const std::uint32_t v = numbered[len - 1][p];
    return v > 0 ? &candidates[v - 1] : nullptr;
  };

  // Every occurrence of a candidate is one of its count: the neighbour lists
  // share two arrays, each candidate its slice.
  std::size_t occurrences = 0;
  for (Candidate& cand : candidates) {
    cand.first = occurrences;
    occurrences += cand.count;
  }
  std::vector<std::uint32_t> left(occurrences), right(occurrences);
  for (std::size_t r = 0; r < corpus.runs(); ++r) {
    const std::size_t begin = corpus.run_start[r], end = corpus.run_start[r + 1];
    for (std::size_t p = begin; p + 2 <= end; ++p) {
      for (std::size_t len = 2; len <= std::min(kMaxGram, end - p); ++len) {
        Candidate* cand = candidate_at(p, len);
        if (!cand) continue;
        if (p > begin && !stop.has(chars[p - 1])) {
          if (cand->left_n < cand->count) left[cand->first + cand->left_n++] = chars[p - 1];
        } else {
          ++cand->left_edges;
        }
        if (p + len < end && !stop.has(chars[p + len])) {
          if (cand->right_n < cand->count) right[cand->first + cand->right_n++] = chars[p + len];
        } else {
          ++cand->right_edges;
        }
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
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Candidate& cand = candidates[i];
    const NeighbourSpread l = discovery_spread({left.data() + cand.first, cand.left_n}, cand.left_edges);
    const NeighbourSpread r = discovery_spread({right.data() + cand.first, cand.right_n}, cand.right_edges);
    const double entropy = std::min(l.entropy, r.entropy);
    const double share = std::max(l.largest_share, r.largest_share);
    if (entropy < params.min_entropy || !(share < params.max_share)) continue;

    const std::size_t p = cand.pos, len = cand.len;
    const bool surname_start = (len == 2 || len == 3) && surname.has(chars[p]);
    if (const Candidate* tail = candidate_at(p + 1, len - 1); tail && dominates(*tail, cand)) continue;
    if (!surname_start && len - 1 >= 2 && is_known(p + 1, len - 1)) continue;
    if (const Candidate* head = candidate_at(p, len - 1); head && dominates(*head, cand)) continue;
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
