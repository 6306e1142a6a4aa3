// The Pinyin decoder: typed letters to ranked sentences and words.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kovra/base/bytes.h"
#include "kovra/pinyin/pinyin_lm.h"
#include "pinyin_model.h"

namespace kovra {

namespace {

constexpr float kWordCost = 0.5f;         // every word of a path
constexpr float kSinglePieceCost = 1.5f;  // a word made of one piece
constexpr float kIncompleteCost = 1.2f;   // an incomplete piece inside a word
constexpr float kOpenEndCost = 0.3f;      // a partial syllable or lone vowel typed last
constexpr float kSentenceWindow = 3.0f;   // sentences offered above the best
constexpr std::size_t kMaxSpan = 8;       // pieces per word
constexpr std::size_t kStatesPerPos = 24;
// Pair filters: at least 8 bits per entry and two bits per word (about one
// search in twenty for an unlisted pair); entries past the largest filter
// are searched unfiltered, so that a crafted range costs no more to open
// than to search; at most this many filters are kept.
constexpr std::size_t kFilterBitsPerEntry = 8;
constexpr unsigned kFilterMaxLog2Bits = 16;
constexpr std::size_t kFilterMaxEntries = (std::size_t(1) << kFilterMaxLog2Bits) / kFilterBitsPerEntry;
constexpr std::size_t kFiltersKept = 2048;

// The two bits of a later word in a filter of 2^log2_bits bits.
inline std::pair<std::uint32_t, std::uint32_t> filter_bits(std::uint32_t later, unsigned log2_bits) {
  const std::uint64_t h = std::uint64_t(later) * 0x9E3779B97F4A7C15ull;
  const std::uint32_t mask = (std::uint32_t(1) << log2_bits) - 1;
  return {std::uint32_t(h >> (64 - log2_bits)), std::uint32_t(h >> 20) & mask};
}

// An initial alone; typed last it still costs as an incomplete piece.
bool hard_initial(std::string_view p) {
  return (p.size() == 1 && std::strchr("bcdfghjklmnpqrstwxyz", p[0]) != nullptr) || p == "zh" || p == "ch" || p == "sh";
}

// Columns 0..columns of an earlier lattice hold for new pieces when the
// pieces before them are the same and none of those was the last piece there
// or is here.
struct Reuse {
  std::size_t from = SIZE_MAX, columns = 0;
};

// The cheapest path of one segmentation, its words in input order.
struct Sentence {
  std::size_t seg;
  std::vector<const WordHit*> words;
  float total;
};

// The cost a word over pieces [s, s + k) adds to a path.
inline float word_cost(const std::vector<PinyinPiece>& pieces, std::size_t s, std::size_t k) {
  float add = kWordCost + (k == 1 ? kSinglePieceCost : 0.0f);
  for (std::size_t i = s; i < s + k; ++i) {
    if (pieces[i].complete) continue;
    if (i + 1 < pieces.size() || hard_initial(pieces[i].text))
      add += kIncompleteCost;
    else
      add += kOpenEndCost;
  }
  return add;
}

// An initial typed alone before the end: the user abbreviates mid-input.
bool abbreviates_midway(const SegmentResult& seg) {
  const auto& best = seg.segmentations[0].pieces;
  for (std::size_t i = 0; i + 1 < best.size(); ++i) {
    if (!best[i].complete) return true;
  }
  return false;
}

// The choices of one decode, best first, each text once; choices past the
// limit would be cut, so they are not made. The texts already offered are
// found through a flat table of choice numbers (no node to allocate per
// choice, as every key makes a hundred of them).
class Choices {
 public:
  explicit Choices(std::size_t limit) : limit_(limit) {
    const std::size_t expected = std::min<std::size_t>(limit, 512);
    out_.reserve(expected);
    hashes_.reserve(expected);
    std::size_t slots = 16;
    while (slots < 2 * expected) slots *= 2;
    slots_.assign(slots, 0);
  }
  bool full() const { return out_.size() >= limit_; }
  void emit(PinyinChoice c) {
    if (out_.size() >= limit_) return;
    const std::uint64_t h = fnv1a64(c.text);
    if (!offered(c.text, h)) push(std::move(c), h);
  }
  void emit_word(const WordHit& h, std::uint64_t consumed) {
    if (out_.size() >= limit_) return;
    const std::uint64_t hash = fnv1a64(h.text);
    if (!offered(h.text, hash))
      push(PinyinChoice{h.text, h.pinyin, h.text, consumed, std::uint32_t(std::max(h.text_id, 0)), false}, hash);
  }
  std::vector<PinyinChoice> take() {
    if (out_.size() > limit_) out_.resize(limit_);
    return std::move(out_);
  }

 private:
  // FNV's last byte reaches the middle bits little: the slot is taken from
  // the top bits of the hash multiplied once more.
  std::size_t slot_of(std::uint64_t h) const {
    return std::size_t((h * 0x9E3779B97F4A7C15ull) >> 40) & (slots_.size() - 1);
  }
  bool offered(std::string_view text, std::uint64_t h) const {
    for (std::size_t i = slot_of(h);; i = (i + 1) & (slots_.size() - 1)) {
      const std::uint32_t n = slots_[i];
      if (n == 0) return false;
      if (hashes_[n - 1] == h && out_[n - 1].text == text) return true;
    }
  }
  void push(PinyinChoice&& c, std::uint64_t h) {
    out_.push_back(std::move(c));
    hashes_.push_back(h);
    if (2 * out_.size() > slots_.size()) {
      slots_.assign(slots_.size() * 2, 0);
      for (std::size_t n = 0; n < out_.size(); ++n) place(n);
    } else {
      place(out_.size() - 1);
    }
  }
  void place(std::size_t n) {
    std::size_t i = slot_of(hashes_[n]);
    while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = std::uint32_t(n + 1);
  }
  std::size_t limit_;
  std::vector<PinyinChoice> out_;
  std::vector<std::uint64_t> hashes_;  // of each choice's text
  std::vector<std::uint32_t> slots_;   // choice number + 1; 0 for none
};

}  // namespace

bool PinyinLm::PairFilter::may_hold(std::uint32_t later) const {
  if (bits.empty()) return true;
  const auto [a, b] = filter_bits(later, log2_bits);
  return (bits[a >> 6] >> (a & 63) & 1) && (bits[b >> 6] >> (b & 63) & 1);
}

const PinyinLm::PairFilter* PinyinLm::pair_filter(std::uint32_t earlier, std::uint32_t lo, std::uint32_t hi) {
  auto [it, fresh] = pair_filters_.try_emplace(earlier);
  PairFilter& f = it->second;
  if (!fresh || hi - lo > kFilterMaxEntries) return &f;
  f.log2_bits = 6;
  while ((std::size_t(1) << f.log2_bits) < kFilterBitsPerEntry * (hi - lo)) ++f.log2_bits;
  f.bits.assign((std::size_t(1) << f.log2_bits) / 64, 0);
  for (std::uint32_t i = lo; i < hi; ++i) {
    const auto [a, b] = filter_bits(model_->pair(i) >> 8, f.log2_bits);
    f.bits[a >> 6] |= std::uint64_t(1) << (a & 63);
    f.bits[b >> 6] |= std::uint64_t(1) << (b & 63);
  }
  return &f;
}

float PinyinLm::score_with_context(const WordHit& hit, std::int32_t context_id, std::string_view context_text) const {
  const float c = hit.cost;
  float score = c + backoff();
  if (hit.text_id > 0) {
    if (auto p = pair_cost(context_id, hit.text_id)) {
      float best = std::uint32_t(hit.text_id) <= model_->g ? model_->best[std::size_t(hit.text_id)] / 16.0f : c;
      score = std::min(score, std::max(c - best, 0.0f) + *p);
    }
  }
  if (!context_text.empty()) {
    if (auto u = user_.pair_cost(context_text, hit.text)) score = std::min(score, *u);
  }
  return score;
}

// One decode: the input's segmentations and context word, a lattice for each
// segmentation (reusing what the last decode built) and its best sentence,
// then the choices. The scratch lists live as long as the decode, so that
// columns and spans reuse them.
struct PinyinLm::Decoder {
  Decoder(PinyinLm& of, const SegmentResult& segmented, std::int32_t id, std::string_view text)
      : lm(of),
        model(*of.model_),
        seg(segmented),
        context_id(id),
        context_text(text),
        backoff_cost(of.backoff()),
        learned_pairs(of.user_.pairs()) {}

  // Lattice reuse, extension and the best sentence of each segmentation.
  void build_lattices() {
    Lattices& last = lm.lattices_;
    // Every path begins after the context word: another one invalidates them.
    if (last.context_id != context_id || last.context_text != context_text) {
      last.clear();
      last.context_id = context_id;
      last.context_text = std::string(context_text);
    }
    std::vector<Lattice> built(seg.segmentations.size());
    plan_reuse(built);
    for (std::size_t si = 0; si < built.size(); ++si) {
      take_reused_columns(built[si], reuse_of[si]);
      extend(si, built[si], reuse_of[si].columns);
      add_best_sentence(si, built[si]);
    }
    // The sentences point into the hit lists the lattices hold.
    last.list = std::move(built);
    std::stable_sort(sentences.begin(), sentences.end(),
                     [](const Sentence& a, const Sentence& b) { return cost_less(a.total, b.total); });
  }

  // Sentences, then words of the first pieces, then the first words of the
  // other sentences.
  std::vector<PinyinChoice> choices(std::size_t limit) {
    Choices out(limit);
    emit_sentences(out);
    emit_prefix_words(out);
    emit_first_words(out);
    return out.take();
  }

 private:
  using State = LatticeState;

  // What a state offers as the earlier word: its id's range of pair entries
  // (looked up once per state, not once per word after it), their filter
  // (null when the range is empty) and its text.
  struct Earlier {
    std::uint32_t lo, hi;
    std::string_view text;
    const PairFilter* filter;
  };

  // The model's cost of `later` after a state: its pair cost (over the text's
  // best record) when the pair is listed, else `plain`.
  static float transition(const PinyinModel& m, const Earlier& e, std::int32_t later, float plain, float above_best) {
    if (later > 0 && e.lo < e.hi && e.filter->may_hold(std::uint32_t(later))) {
      if (auto p = m.pair_in(e.lo, e.hi, std::uint32_t(later))) return std::min(plain, above_best + *p);
    }
    return plain;
  }

  // The earlier lattice each segmentation takes columns from; the last
  // segmentation to take one takes it whole.
  void plan_reuse(std::vector<Lattice>& built) {
    const std::vector<Lattice>& last = lm.lattices_.list;
    reuse_of.assign(built.size(), Reuse{});
    takers.assign(last.size(), 0);
    for (std::size_t si = 0; si < built.size(); ++si) {
      Lattice& lat = built[si];
      const auto& pieces = seg.segmentations[si].pieces;
      lat.pieces.reserve(pieces.size());
      for (const auto& pc : pieces) lat.pieces.emplace_back(pc.text, pc.complete);
      Reuse& r = reuse_of[si];
      for (std::size_t oi = 0; oi < last.size(); ++oi) {
        const Lattice& old = last[oi];
        const std::size_t limit = std::min(old.pieces.size(), lat.pieces.size());
        if (limit < 2) continue;
        std::size_t same = 0;
        while (same < limit - 1 && old.pieces[same] == lat.pieces[same]) ++same;
        if (same > r.columns) {
          r.columns = same;
          r.from = oi;
        }
      }
      if (r.from != SIZE_MAX) ++takers[r.from];
    }
  }

  // The columns kept from the earlier lattice, else the start state; room
  // for a column per piece.
  void take_reused_columns(Lattice& lat, const Reuse& r) {
    if (r.from != SIZE_MAX) {
      Lattice& old = lm.lattices_.list[r.from];
      if (--takers[r.from] == 0) {
        lat.columns = std::move(old.columns);
        lat.held = std::move(old.held);
        lat.columns.resize(r.columns + 1);
        lat.held.resize(r.columns + 1);
      } else {
        lat.columns.assign(old.columns.begin(), old.columns.begin() + std::ptrdiff_t(r.columns + 1));
        lat.held.assign(old.held.begin(), old.held.begin() + std::ptrdiff_t(r.columns + 1));
      }
    }
    lat.columns.resize(lat.pieces.size() + 1);
    lat.held.resize(lat.pieces.size() + 1);
    if (r.from == SIZE_MAX) lat.columns[0].push_back(State{nullptr, 0, -1, 0.0f});
  }

  // The words starting at each column that reach past the reused ones.
  void extend(std::size_t si, Lattice& lat, std::size_t reuse) {
    const auto& pieces = seg.segmentations[si].pieces;
    const std::size_t count = pieces.size();
    for (std::size_t s = reuse > kMaxSpan - 1 ? reuse - (kMaxSpan - 1) : 0; s < count; ++s) {
      auto& states = lat.columns[s];
      if (states.empty()) continue;
      // Columns before `reuse` were sorted and cut when they were built; only
      // their words reaching past it are new.
      const std::size_t first_span = s < reuse ? reuse - s + 1 : 1;
      if (s >= reuse) {
        std::stable_sort(states.begin(), states.end(),
                         [](const State& a, const State& b) { return cost_less(a.total, b.total); });
        if (states.size() > kStatesPerPos) states.resize(kStatesPerPos);
      }
      describe_earlier(states);
      for (std::size_t k = first_span; k <= std::min(count - s, kMaxSpan); ++k) add_words(lat, pieces, s, k);
    }
  }

  void describe_earlier(const std::vector<State>& states) {
    earlier.clear();
    paired.clear();
    for (const auto& st : states) {
      const std::int64_t id = st.hit ? st.hit->text_id : context_id;
      const std::string_view text = st.hit ? std::string_view(st.hit->text) : context_text;
      std::uint32_t lo = 0, hi = 0;
      if (id >= 0 && id < model.g) model.pair_range(std::uint32_t(id), lo, hi);
      const PairFilter* filter = nullptr;
      if (lo < hi) {
        paired.push_back(std::uint32_t(earlier.size()));
        filter = lm.pair_filter(std::uint32_t(id), lo, hi);
      }
      earlier.push_back({lo, hi, text, filter});
    }
  }

  // A state in column s + k for every word over pieces [s, s + k).
  void add_words(Lattice& lat, const std::vector<PinyinPiece>& pieces, std::size_t s, std::size_t k) {
    query.clear();
    for (std::size_t i = s; i < s + k; ++i) query.emplace_back(pieces[i].text, pieces[i].complete);
    HitList hits = lm.words_for_shared(query, false);
    if (hits->empty()) return;
    const float add = word_cost(pieces, s, k);
    const auto& states = lat.columns[s];
    auto& target = lat.columns[s + k];
    for (const WordHit& hit : *hits) {
      const auto [back, total] = cheapest_before(hit, states);
      target.push_back(State{&hit, std::uint32_t(s), back, total + add});
    }
    lat.held[s + k].push_back(std::move(hits));
  }

  // The state the word is cheapest after (the earlier one on a tie), and
  // the total through it.
  std::pair<std::int32_t, float> cheapest_before(const WordHit& hit, const std::vector<State>& states) const {
    const float c = hit.cost;
    const float plain = c + backoff_cost;
    float best_of_text = c;
    if (hit.text_id > 0 && std::uint32_t(hit.text_id) <= model.g)
      best_of_text = model.best[std::size_t(hit.text_id)] / 16.0f;
    const float above_best = std::max(c - best_of_text, 0.0f);
    const std::unordered_map<std::string, std::int64_t>* learned = nullptr;
    if (!learned_pairs.empty()) {
      auto it = learned_pairs.find(hit.text);
      if (it != learned_pairs.end()) learned = &it->second;
    }
    if (!learned) return cheapest_by_model(hit, states, plain, above_best);
    float best_total = 0;
    std::int32_t best_idx = -1;
    for (std::size_t j = 0; j < states.size(); ++j) {
      // Transitions never cost less than zero: a state whose total already
      // reaches the best candidate cannot win (ties go to the earlier state).
      if (best_idx >= 0 && !cost_less(states[j].total, best_total)) break;
      float t = transition(model, earlier[j], hit.text_id, plain, above_best);
      if (auto jt = learned->find(std::string(earlier[j].text)); jt != learned->end()) {
        float n = jt->second < 1 ? 1.0f : static_cast<float>(jt->second);
        t = std::min(t, std::max(2.0f - 0.7f * std::log(n), 0.5f));
      }
      float cand = states[j].total + t;
      if (best_idx < 0 || cost_less(cand, best_total)) {
        best_total = cand;
        best_idx = std::int32_t(j);
      }
    }
    return {best_idx, best_total};
  }

  // Without a learned pair, a state whose word has no pair with this one
  // costs its total plus `plain`: never less than the first state does. Only
  // the first state and the states with pairs are tried, in order, stopping
  // once a state's total reaches the best.
  std::pair<std::int32_t, float> cheapest_by_model(const WordHit& hit, const std::vector<State>& states, float plain,
                                                   float above_best) const {
    std::int32_t best_idx = 0;
    float best_total = states[0].total + transition(model, earlier[0], hit.text_id, plain, above_best);
    if (hit.text_id <= 0) return {best_idx, best_total};
    for (const std::uint32_t j : paired) {
      if (j == 0) continue;
      if (!cost_less(states[j].total, best_total)) break;
      const float cand = states[j].total + transition(model, earlier[j], hit.text_id, plain, above_best);
      if (cost_less(cand, best_total)) {
        best_total = cand;
        best_idx = std::int32_t(j);
      }
    }
    return {best_idx, best_total};
  }

  // The cheapest state of the last column (the first on a tie), followed
  // back to the start.
  void add_best_sentence(std::size_t si, const Lattice& lat) {
    const std::size_t count = lat.pieces.size();
    const auto& pos = lat.columns;
    if (count == 0 || pos[count].empty()) return;  // apostrophes alone make no sentence
    std::size_t bi = 0;
    for (std::size_t j = 1; j < pos[count].size(); ++j)
      if (cost_less(pos[count][j].total, pos[count][bi].total)) bi = j;
    Sentence sent{si, {}, pos[count][bi].total};
    std::size_t at = count;
    std::int32_t idx = std::int32_t(bi);
    while (pos[at][std::size_t(idx)].hit) {
      const State& st = pos[at][std::size_t(idx)];
      sent.words.push_back(st.hit);
      at = st.start;
      idx = st.back;
    }
    std::reverse(sent.words.begin(), sent.words.end());
    sentences.push_back(std::move(sent));
  }

  // The sentences within reach of the best, covering the whole input.
  void emit_sentences(Choices& out) const {
    for (const auto& sent : sentences) {
      if (sent.total > sentences[0].total + kSentenceWindow) continue;
      PinyinChoice c;
      for (std::size_t i = 0; i < sent.words.size(); ++i) {
        c.text += sent.words[i]->text;
        if (i) c.pinyin.push_back('\'');
        c.pinyin += sent.words[i]->pinyin;
      }
      c.last_word = sent.words.back()->text;
      c.last_id = std::uint32_t(std::max(sent.words.back()->text_id, 0));
      c.consumed = seg.letters.size();
      c.sentence = sent.words.size() > 1;
      out.emit(std::move(c));
    }
  }

  // Words for the first pieces of the best sentence's segmentation: the
  // whole input, then ever shorter prefixes.
  void emit_prefix_words(Choices& out) {
    std::vector<RankedWords> ranked;
    const auto& pieces = seg.segmentations[sentences.empty() ? 0 : sentences[0].seg].pieces;
    const std::size_t count = pieces.size();
    std::vector<std::size_t> lengths{count};
    for (std::size_t k = std::min(count, kMaxSpan); k >= 1; --k)
      if (k != count) lengths.push_back(k);
    for (std::size_t li = 0; li < lengths.size() && !out.full(); ++li) {
      const std::size_t k = lengths[li];
      if (k > kMaxSpan || k == 0) continue;
      const auto& scored = rank_first_words(pieces, k, ranked).scored;
      std::size_t take = k == 1 ? 400 : li == 0 ? 12 : 6;
      for (std::size_t i = 0; i < std::min(take, scored.size()); ++i)
        out.emit_word(*scored[i].second, k == count ? seg.letters.size() : pieces[k - 1].end);
      if (out.full()) break;
    }
    lm.lattices_.first_words = std::move(ranked);
  }

  // The words of the first k pieces ranked after the context word, appended
  // to `ranked`. The first pieces seldom change from key to key: their ranked
  // words are kept from the previous decode.
  const RankedWords& rank_first_words(const std::vector<PinyinPiece>& pieces, std::size_t k,
                                      std::vector<RankedWords>& ranked) {
    query.clear();
    for (std::size_t i = 0; i < k; ++i) query.emplace_back(pieces[i].text, pieces[i].complete);
    const bool single = k == 1;
    auto& kept = lm.lattices_.first_words;
    auto same = std::find_if(kept.begin(), kept.end(),
                             [&](const RankedWords& r) { return r.single == single && r.query == query; });
    if (same != kept.end()) {
      ranked.push_back(std::move(*same));
      kept.erase(same);
      return ranked.back();
    }
    RankedWords r{query, single, lm.words_for_shared(query, single), {}};
    r.scored.reserve(r.hits->size());
    for (const auto& h : *r.hits) r.scored.emplace_back(lm.score_with_context(h, context_id, context_text), &h);
    std::stable_sort(r.scored.begin(), r.scored.end(),
                     [](const auto& a, const auto& b) { return cost_less(a.first, b.first); });
    ranked.push_back(std::move(r));
    return ranked.back();
  }

  // The first words of the other sentences, each covering its own pieces.
  void emit_first_words(Choices& out) const {
    for (std::size_t i = 1; i < sentences.size(); ++i) {
      const auto& sent = sentences[i];
      if (sent.words.size() < 2) continue;
      const WordHit& w = *sent.words[0];
      const auto& sp = seg.segmentations[sent.seg].pieces;
      std::size_t n = 1 + std::size_t(std::count(w.pinyin.begin(), w.pinyin.end(), '\''));
      n = std::min(n, sp.size());
      out.emit(PinyinChoice{w.text, w.pinyin, w.text, sp[n - 1].end, std::uint32_t(std::max(w.text_id, 0)), false});
    }
  }

  PinyinLm& lm;
  const PinyinModel& model;
  const SegmentResult& seg;
  const std::int32_t context_id;
  const std::string_view context_text;
  const float backoff_cost;
  const PinyinUserWords::PairMap& learned_pairs;
  std::vector<Reuse> reuse_of;       // per segmentation
  std::vector<std::uint8_t> takers;  // per earlier lattice: the segmentations taking it
  std::vector<Sentence> sentences;
  // Scratch: the pieces of a word looked up, and the earlier words of a
  // column's states (`paired`: those with pair entries).
  SyllableQuery query;
  std::vector<Earlier> earlier;
  std::vector<std::uint32_t> paired;
};

std::vector<PinyinChoice> PinyinLm::decode(std::string_view typed, std::int32_t context_id,
                                           std::string_view context_text, bool nothing_chosen, std::size_t limit) {
  std::string norm = pinyin_normalize(typed);
  if (norm.empty()) return {};
  SegmentResult seg = segment(norm);
  if (seg.segmentations.empty()) return {};
  // Mid-input abbreviation: the word before the input says little about
  // such a guess.
  if (nothing_chosen && abbreviates_midway(seg)) {
    context_id = 0;
    context_text = {};
  }
  // Filters are emptied only here, where no decode points at them.
  if (pair_filters_.size() > kFiltersKept) pair_filters_.clear();
  Decoder decoder(*this, seg, context_id, context_text);
  decoder.build_lattices();
  return decoder.choices(limit);
}

}  // namespace kovra
