// The Pinyin decoder: typed letters to ranked sentences and words.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>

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
constexpr std::size_t kProbes = 6000;
constexpr float kFuzzyCost = 0.4f;  // per substituted syllable
constexpr std::size_t kFuzzyQueries = 24;
constexpr std::size_t kGeneralCacheMax = 4000, kSingleCacheMax = 400;

// Costs compare by their total order (no NaN arises, but the order stays strict).
std::int32_t order_key(float f) {
  std::int32_t i;
  std::memcpy(&i, &f, 4);
  return i ^ ((i >> 31) & 0x7fffffff);
}
bool cost_less(float a, float b) { return order_key(a) < order_key(b); }

bool hard_initial(std::string_view p) {
  return (p.size() == 1 && std::strchr("bcdfghjklmnpqrstwxyz", p[0]) != nullptr) || p == "zh" || p == "ch" || p == "sh";
}

float learned_bonus(std::int64_t count) {
  // A hand-edited count below 0 gets no bonus.
  double c = count < 0 ? 0.0 : static_cast<double>(count);
  return std::min(1.5f * static_cast<float>(std::log(c + 1.0)), 4.0f);
}

// Whether a Pinyin (syllables joined by "'") has one syllable per piece, each
// equal to a complete piece or beginning with an incomplete one.
bool query_matches(const SyllableQuery& q, std::string_view py) {
  std::size_t pos = 0;
  for (const auto& [text, complete] : q) {
    if (pos > py.size()) return false;
    const std::size_t a = py.find('\'', pos);
    const std::string_view syl = py.substr(pos, a == std::string_view::npos ? std::string_view::npos : a - pos);
    if (complete ? syl != text : !syl.starts_with(text)) return false;
    pos = a == std::string_view::npos ? py.size() + 1 : a + 1;
  }
  return pos == py.size() + 1;
}

std::string join_syllables(const std::vector<std::string>& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i) out.push_back('\'');
    out += s[i];
  }
  return out;
}

}  // namespace

const std::vector<PinyinLm::LearnedRef>& PinyinLm::learned_index() {
  auto& refs = learned_.refs;
  auto pieces_of = [](const PinyinUserEntry& e) {
    return 1 + static_cast<std::size_t>(std::count(e.pinyin.begin(), e.pinyin.end(), '\''));
  };
  auto before = [](const LearnedRef& a, const LearnedRef& b) {
    if (a.pieces != b.pieces) return a.pieces < b.pieces;
    if (const int c = a.entry->pinyin.compare(b.entry->pinyin); c != 0) return c < 0;
    return a.entry->word < b.entry->word;
  };
  const auto& added = user_.words_added();
  // Words learned since the index was made are put in their places; many at
  // once (words merged in) cost less sorted anew.
  if (learned_.stamp != user_.words_stamp() || added.size() - learned_.added > 64) {
    refs.clear();
    refs.reserve(user_.words().size());
    for (const auto& [_, e] : user_.words()) refs.push_back({pieces_of(e), &e});
    std::sort(refs.begin(), refs.end(), before);
    learned_.stamp = user_.words_stamp();
    learned_.added = added.size();
  }
  for (; learned_.added < added.size(); ++learned_.added) {
    const LearnedRef ref{pieces_of(*added[learned_.added]), added[learned_.added]};
    refs.insert(std::upper_bound(refs.begin(), refs.end(), ref, before), ref);
  }
  return refs;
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

std::vector<WordHit> PinyinLm::words_for(const SyllableQuery& query, bool single_syllable) {
  return *words_for_shared(query, single_syllable);
}

PinyinLm::HitList PinyinLm::words_for_shared(const SyllableQuery& query, bool single_syllable) {
  Cache& cache = single_syllable ? single_cache_ : general_cache_;
  if (auto it = cache.find(query); it != cache.end()) return it->second;
  const std::size_t limit = single_syllable ? 400 : query.size() == 1 ? 60 : 30;
  std::vector<WordHit> hits = lookup_syllables(query, limit, kProbes);

  const bool all_complete = std::all_of(query.begin(), query.end(), [](const auto& p) { return p.second; });
  if ((fuzzy_retroflex_ || fuzzy_nasal_ || fuzzy_nl_) && all_complete) {
    std::vector<std::vector<std::string>> vars(query.size());
    bool any = false;
    for (std::size_t i = 0; i < query.size(); ++i) {
      vars[i] = fuzzy_variants(query[i].first);
      any = any || !vars[i].empty();
    }
    if (any) {
      struct VariantQuery {
        std::vector<std::string> syl;
        int subs;
      };
      std::vector<VariantQuery> vqs;
      std::vector<std::string> base;
      for (const auto& [t, _] : query) base.push_back(t);
      for (std::size_t i = 0; i < query.size(); ++i) {
        for (const auto& v : vars[i]) {
          auto one = base;
          one[i] = v;
          vqs.push_back({one, 1});
          for (std::size_t j = i + 1; j < query.size(); ++j) {
            for (const auto& w : vars[j]) {
              auto two = one;
              two[j] = w;
              vqs.push_back({std::move(two), 2});
            }
          }
        }
      }
      std::stable_sort(vqs.begin(), vqs.end(), [](const auto& a, const auto& b) { return a.subs < b.subs; });
      if (vqs.size() > kFuzzyQueries) vqs.resize(kFuzzyQueries);
      std::unordered_set<std::string> present;
      for (const auto& h : hits) present.insert(h.text);
      for (const auto& vq : vqs) {
        for (auto& h : lookup_exact(join_syllables(vq.syl), limit)) {
          h.cost += kFuzzyCost * float(vq.subs);
          if (present.insert(h.text).second) hits.push_back(std::move(h));
        }
      }
      std::stable_sort(hits.begin(), hits.end(),
                       [](const WordHit& a, const WordHit& b) { return cost_less(a.cost, b.cost); });
      if (hits.size() > limit) hits.resize(limit);
    }
  }

  if (!user_.words().empty()) {
    // Only learned words with as many pieces as the query, whose Pinyin begins
    // with the first piece, can match: one range of the index. The index order
    // (Pinyin, then word) also fixes the order among the learned hits, which
    // keeps equal costs stable from run to run.
    std::vector<const PinyinUserEntry*> taking;
    const auto& index = learned_index();
    std::string_view first = query.empty() ? std::string_view() : std::string_view(query[0].first);
    auto it = std::lower_bound(index.begin(), index.end(), std::pair(query.size(), first),
                               [](const LearnedRef& r, const std::pair<std::size_t, std::string_view>& key) {
                                 if (r.pieces != key.first) return r.pieces < key.first;
                                 return std::string_view(r.entry->pinyin) < key.second;
                               });
    for (; it != index.end() && it->pieces == query.size() && it->entry->pinyin.starts_with(first); ++it) {
      if (query_matches(query, it->entry->pinyin)) taking.push_back(it->entry);
    }
    if (!taking.empty()) {
      std::vector<WordHit> learned;
      std::unordered_set<std::string> texts;
      for (const auto* e : taking) {
        float bonus = learned_bonus(e->count);
        WordHit h{e->word, e->pinyin, std::nullopt, std::max(9.0f - bonus, 4.0f), 0};
        for (auto& m : lookup_exact(e->pinyin, 400)) {
          if (m.text == e->word) {
            h.cost = std::max(m.cost - bonus, 2.0f);
            h.text_id = m.text_id;
            h.record = m.record;
            break;
          }
        }
        texts.insert(h.text);
        learned.push_back(std::move(h));
      }
      for (auto& h : hits)
        if (!texts.count(h.text)) learned.push_back(std::move(h));
      std::stable_sort(learned.begin(), learned.end(),
                       [](const WordHit& a, const WordHit& b) { return cost_less(a.cost, b.cost); });
      hits = std::move(learned);
    }
  }

  if (general_cache_.size() > kGeneralCacheMax) general_cache_.clear();
  if (single_cache_.size() > kSingleCacheMax) single_cache_.clear();
  auto shared = std::make_shared<const std::vector<WordHit>>(std::move(hits));
  cache.emplace(query, shared);
  return shared;
}

std::vector<PinyinChoice> PinyinLm::decode(std::string_view typed, std::int32_t context_id,
                                           std::string_view context_text, bool nothing_chosen, std::size_t limit) {
  std::vector<PinyinChoice> out;
  std::string norm = pinyin_normalize(typed);
  if (norm.empty()) return out;
  SegmentResult seg = segment(norm);
  if (seg.segmentations.empty()) return out;
  const std::uint64_t input_len = seg.letters.size();

  // An initial typed alone before the end means the user abbreviates mid-input:
  // the word before the input says little about such a guess.
  if (nothing_chosen) {
    const auto& best = seg.segmentations[0].pieces;
    for (std::size_t i = 0; i + 1 < best.size(); ++i) {
      if (!best[i].complete) {
        context_id = 0;
        context_text = {};
        break;
      }
    }
  }

  const float backoff_v = backoff();
  const PinyinModel& m = *model_;
  const auto& learned_pairs = user_.pairs();

  using State = LatticeState;
  struct Sentence {
    std::size_t seg;
    std::vector<const WordHit*> words;
    float total;
  };
  std::vector<Sentence> sentences;
  SyllableQuery q;

  if (lattices_.context_id != context_id || lattices_.context_text != context_text) {
    lattices_.clear();
    lattices_.context_id = context_id;
    lattices_.context_text = std::string(context_text);
  }
  std::vector<Lattice> built(seg.segmentations.size());
  // What a state offers as the earlier word: its id's range of pair entries
  // (looked up once per state, not once per word after it) and its text.
  struct Earlier {
    std::uint32_t lo, hi;
    std::string_view text;
  };
  std::vector<Earlier> earlier;
  std::vector<std::uint32_t> paired;  // states whose word has pair entries
  // The model's cost of `later` after a state: its pair cost (over the
  // text's best record) when the pair is listed, else `plain`.
  auto transition = [&m](const Earlier& e, std::int32_t later, float plain, float above_best) {
    if (later > 0 && e.lo < e.hi) {
      if (auto p = m.pair_in(e.lo, e.hi, std::uint32_t(later))) return std::min(plain, above_best + *p);
    }
    return plain;
  };

  // Columns 0..reuse of an earlier lattice hold for new pieces when the pieces
  // before them are the same and none of those was the last piece there or is
  // here. The last segmentation to take an earlier lattice takes it whole.
  struct Reuse {
    std::size_t from = SIZE_MAX, columns = 0;
  };
  std::vector<Reuse> reuse_of(seg.segmentations.size());
  std::vector<std::uint8_t> takers(lattices_.list.size(), 0);
  for (std::size_t si = 0; si < seg.segmentations.size(); ++si) {
    Lattice& lat = built[si];
    const auto& pieces = seg.segmentations[si].pieces;
    lat.pieces.reserve(pieces.size());
    for (const auto& pc : pieces) lat.pieces.emplace_back(pc.text, pc.complete);
    Reuse& r = reuse_of[si];
    for (std::size_t oi = 0; oi < lattices_.list.size(); ++oi) {
      const Lattice& old = lattices_.list[oi];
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

  for (std::size_t si = 0; si < seg.segmentations.size(); ++si) {
    const auto& pieces = seg.segmentations[si].pieces;
    const std::size_t P = pieces.size();
    Lattice& lat = built[si];
    const std::size_t reuse = reuse_of[si].columns;
    const bool from = reuse_of[si].from != SIZE_MAX;
    if (from) {
      Lattice& old = lattices_.list[reuse_of[si].from];
      if (--takers[reuse_of[si].from] == 0) {
        lat.columns = std::move(old.columns);
        lat.held = std::move(old.held);
        lat.columns.resize(reuse + 1);
        lat.held.resize(reuse + 1);
      } else {
        lat.columns.assign(old.columns.begin(), old.columns.begin() + std::ptrdiff_t(reuse + 1));
        lat.held.assign(old.held.begin(), old.held.begin() + std::ptrdiff_t(reuse + 1));
      }
    }
    lat.columns.resize(P + 1);
    lat.held.resize(P + 1);
    auto& pos = lat.columns;
    if (!from) pos[0].push_back(State{nullptr, 0, -1, 0.0f});

    for (std::size_t s = reuse > kMaxSpan - 1 ? reuse - (kMaxSpan - 1) : 0; s < P; ++s) {
      auto& states = pos[s];
      if (states.empty()) continue;
      // Columns before `reuse` were sorted and cut when they were built; only
      // their words reaching past it are new.
      const std::size_t first_k = s < reuse ? reuse - s + 1 : 1;
      if (s >= reuse) {
        std::stable_sort(states.begin(), states.end(),
                         [](const State& a, const State& b) { return cost_less(a.total, b.total); });
        if (states.size() > kStatesPerPos) states.resize(kStatesPerPos);
      }
      earlier.clear();
      paired.clear();
      for (const auto& st : states) {
        const std::int64_t id = st.hit ? st.hit->text_id : context_id;
        const std::string_view text = st.hit ? std::string_view(st.hit->text) : context_text;
        std::uint32_t lo = 0, hi = 0;
        if (id >= 0 && id < m.g) m.pair_range(std::uint32_t(id), lo, hi);
        if (lo < hi) paired.push_back(std::uint32_t(earlier.size()));
        earlier.push_back({lo, hi, text});
      }
      for (std::size_t k = first_k; k <= std::min(P - s, kMaxSpan); ++k) {
        q.clear();
        for (std::size_t i = s; i < s + k; ++i) q.emplace_back(pieces[i].text, pieces[i].complete);
        HitList hits = words_for_shared(q, false);
        if (hits->empty()) continue;
        float add = kWordCost + (k == 1 ? kSinglePieceCost : 0.0f);
        for (std::size_t i = s; i < s + k; ++i) {
          if (pieces[i].complete) continue;
          if (i + 1 < P || hard_initial(pieces[i].text))
            add += kIncompleteCost;
          else
            add += kOpenEndCost;
        }
        auto& target = pos[s + k];
        for (const WordHit& hit : *hits) {
          const float c = hit.cost;
          const float plain = c + backoff_v;
          float best_of_text = c;
          if (hit.text_id > 0 && std::uint32_t(hit.text_id) <= m.g)
            best_of_text = m.best[std::size_t(hit.text_id)] / 16.0f;
          const float above_best = std::max(c - best_of_text, 0.0f);
          const std::unordered_map<std::string, std::int64_t>* inner = nullptr;
          if (!learned_pairs.empty()) {
            auto it = learned_pairs.find(hit.text);
            if (it != learned_pairs.end()) inner = &it->second;
          }
          float best_total = 0;
          std::int32_t best_idx = -1;
          if (!inner) {
            // Without a learned pair, a state whose word has no pair with
            // this one costs its total plus `plain`: never less than the
            // first state does. Only the first state and the states with
            // pairs are tried, in order, stopping as below.
            best_idx = 0;
            best_total = states[0].total + transition(earlier[0], hit.text_id, plain, above_best);
            if (hit.text_id > 0) {
              for (const std::uint32_t j : paired) {
                if (j == 0) continue;
                if (!cost_less(states[j].total, best_total)) break;
                const float cand = states[j].total + transition(earlier[j], hit.text_id, plain, above_best);
                if (cost_less(cand, best_total)) {
                  best_total = cand;
                  best_idx = std::int32_t(j);
                }
              }
            }
            target.push_back(State{&hit, std::uint32_t(s), best_idx, best_total + add});
            continue;
          }
          for (std::size_t j = 0; j < states.size(); ++j) {
            // Transitions never cost less than zero: a state whose total already
            // reaches the best candidate cannot win (ties go to the earlier state).
            if (best_idx >= 0 && !cost_less(states[j].total, best_total)) break;
            float t = transition(earlier[j], hit.text_id, plain, above_best);
            if (auto jt = inner->find(std::string(earlier[j].text)); jt != inner->end()) {
              float n = jt->second < 1 ? 1.0f : static_cast<float>(jt->second);
              t = std::min(t, std::max(2.0f - 0.7f * std::log(n), 0.5f));
            }
            float cand = states[j].total + t;
            if (best_idx < 0 || cost_less(cand, best_total)) {
              best_total = cand;
              best_idx = std::int32_t(j);
            }
          }
          target.push_back(State{&hit, std::uint32_t(s), best_idx, best_total + add});
        }
        lat.held[s + k].push_back(std::move(hits));
      }
    }
    if (P == 0 || pos[P].empty()) continue;  // apostrophes alone make no sentence
    std::size_t bi = 0;
    for (std::size_t j = 1; j < pos[P].size(); ++j)
      if (cost_less(pos[P][j].total, pos[P][bi].total)) bi = j;
    Sentence sent{si, {}, pos[P][bi].total};
    std::size_t at = P;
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
  // The sentences point into the hit lists the lattices hold.
  lattices_.list = std::move(built);

  std::stable_sort(sentences.begin(), sentences.end(),
                   [](const Sentence& a, const Sentence& b) { return cost_less(a.total, b.total); });
  // Texts already offered, viewed in `out` (seen again after `out` grows).
  std::unordered_set<std::string_view> emitted;
  out.reserve(std::min<std::size_t>(limit, 512));
  emitted.reserve(out.capacity());
  auto push = [&](PinyinChoice&& c) {
    const bool moves = out.size() == out.capacity();
    out.push_back(std::move(c));
    if (!moves) {
      emitted.insert(out.back().text);
      return;
    }
    emitted.clear();
    for (const auto& o : out) emitted.insert(o.text);
  };
  // Choices past the limit would be cut: they are not made.
  auto emit = [&](PinyinChoice c) {
    if (out.size() < limit && !emitted.count(c.text)) push(std::move(c));
  };
  auto emit_word = [&](const WordHit& h, std::uint64_t consumed) {
    if (out.size() < limit && !emitted.count(h.text))
      push(PinyinChoice{h.text, h.pinyin, h.text, consumed, std::uint32_t(std::max(h.text_id, 0)), false});
  };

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
    c.consumed = input_len;
    c.sentence = sent.words.size() > 1;
    emit(std::move(c));
  }

  // Words for the first pieces: the whole input, then ever shorter prefixes.
  std::vector<RankedWords> ranked;
  const auto& pieces = seg.segmentations[sentences.empty() ? 0 : sentences[0].seg].pieces;
  const std::size_t N = pieces.size();
  std::vector<std::size_t> lengths{N};
  for (std::size_t k = std::min(N, kMaxSpan); k >= 1; --k)
    if (k != N) lengths.push_back(k);
  for (std::size_t li = 0; li < lengths.size() && out.size() < limit; ++li) {
    const std::size_t k = lengths[li];
    if (k > kMaxSpan || k == 0) continue;
    q.clear();
    for (std::size_t i = 0; i < k; ++i) q.emplace_back(pieces[i].text, pieces[i].complete);
    // The first pieces seldom change from key to key: their ranked words are
    // kept from the previous decode.
    const bool single = k == 1;
    auto kept = std::find_if(lattices_.first_words.begin(), lattices_.first_words.end(),
                             [&](const RankedWords& r) { return r.single == single && r.query == q; });
    if (kept != lattices_.first_words.end()) {
      ranked.push_back(std::move(*kept));
      lattices_.first_words.erase(kept);
    } else {
      RankedWords r{q, single, words_for_shared(q, single), {}};
      r.scored.reserve(r.hits->size());
      for (const auto& h : *r.hits) r.scored.emplace_back(score_with_context(h, context_id, context_text), &h);
      std::stable_sort(r.scored.begin(), r.scored.end(),
                       [](const auto& a, const auto& b) { return cost_less(a.first, b.first); });
      ranked.push_back(std::move(r));
    }
    const auto& scored = ranked.back().scored;
    std::size_t take = k == 1 ? 400 : li == 0 ? 12 : 6;
    for (std::size_t i = 0; i < std::min(take, scored.size()); ++i)
      emit_word(*scored[i].second, k == N ? input_len : pieces[k - 1].end);
    if (out.size() >= limit) break;
  }

  // The first words of the other sentences, each covering its own pieces.
  for (std::size_t i = 1; i < sentences.size(); ++i) {
    const auto& sent = sentences[i];
    if (sent.words.size() < 2) continue;
    const WordHit& w = *sent.words[0];
    const auto& sp = seg.segmentations[sent.seg].pieces;
    std::size_t n = 1 + std::size_t(std::count(w.pinyin.begin(), w.pinyin.end(), '\''));
    n = std::min(n, sp.size());
    emit(PinyinChoice{w.text, w.pinyin, w.text, sp[n - 1].end, std::uint32_t(std::max(w.text_id, 0)), false});
  }

  lattices_.first_words = std::move(ranked);
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace kovra
