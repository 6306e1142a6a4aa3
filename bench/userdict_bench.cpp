// The look-ups the engine makes on every key: user phrases by code prefix and
// by exact code, demotions, and context scores and predictions after the
// previous commit. Sizes are those of a well-used installation: 10,000 user
// phrases, a full context model of 50,000 pairs. Each benchmark gives up
// unless what it times finds a phrase, demotion or pair known to be there.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "kovra/lexicon/context.h"
#include "kovra/lexicon/userdict.h"
#include "testing/bench_check.h"
#include "testing/tables.h"

namespace {

using kovra::ContextModel;
using kovra::PhraseSource;
using kovra::UserDict;

// A fixed "now" handed to every add, demote, learn, score, predict and to_text, so ages and scores
// are the same on every run whatever the clock says.
constexpr double kNow = 1700000000.0;

using kovra::testing::bench_check;
using kovra::testing::random_code;
using kovra::testing::random_han;

// A code and a text the made-up data holds: a phrase, a demotion, a pair.
struct Known {
  std::string code, text;
};

// Filled only as a side effect of building phrase_dict(), so phrase_dict() must be called before
// this is read; until then its code is empty.
Known& known_phrase() {
  static Known k;
  return k;
}
Known& known_demotion() {
  static Known k;
  return k;
}

const UserDict& phrase_dict() {
  static const UserDict dict = [] {
    UserDict d;
    std::mt19937 rng(7);
    // Counting by phrase_count() rather than by loop turns means any add that does not raise the
    // count is made up by another draw, so the dictionary ends at exactly 10,000.
    while (d.phrase_count() < 10000) {
      // Texts are 2 to 4 characters (2 + rng() % 3) and codes 4 long; the fixed seed gives the
      // same data on each run.
      std::string text = random_han(rng, 2 + rng() % 3), code = random_code(rng, 4);
      // Only the first pair drawn is kept, since the empty code marks the slot as unset.
      if (known_phrase().code.empty()) known_phrase() = {code, text};
      d.add(text, code, PhraseSource::Auto, kNow);
    }
    // 500 demotions of one-character texts under fresh random codes, the first remembered as the
    // known demotion.
    for (int i = 0; i < 500; ++i) {
      std::string code = random_code(rng, 4), text = random_han(rng, 1);
      if (known_demotion().code.empty()) known_demotion() = {code, text};
      d.demote(code, text, kNow);
    }
    return d;
  }();
  return dict;
}

// The seed is fixed and the count is 1024, a power of two, so the timed loops can wrap with `i++ &
// 1023` and every run types the same codes.
std::vector<std::string> typed_codes(int len) {
  std::mt19937 rng(11);
  std::vector<std::string> codes;
  for (int i = 0; i < 1024; ++i) codes.push_back(random_code(rng, len));
  return codes;
}

// What the candidate refresh asks for each typed code: up to 200 phrases.
void BM_UserDictLookupPrefix(benchmark::State& state) {
  const UserDict& d = phrase_dict();
  auto codes = typed_codes(static_cast<int>(state.range(0)));
  // The known phrase's beginning gives phrases of that beginning alone, the
  // known one among them unless the limit cut it off.
  const Known& known = known_phrase();
  // Cuts the known 4-letter code to the benchmark's length, e.g. Arg(2) turns a code "abcd" into
  // "ab".
  const std::string prefix = known.code.substr(0, static_cast<std::size_t>(state.range(0)));
  const auto listed = d.lookup_prefix(prefix, 200);
  // `all` starts false on an empty result, so an empty list fails; the known phrase may be missing
  // only when the list is full at 200.
  bool all = !listed.empty(), has = false;
  for (const auto& p : listed) {
    all = all && p.code.starts_with(prefix);
    has = has || (p.code == known.code && p.text == known.text);
  }
  if (!bench_check(state, all && (has || listed.size() == 200),
                   "the phrases of " + prefix + ": " + std::to_string(listed.size()) +
                       (all || listed.empty() ? "" : ", some of other codes") +
                       (has ? "" : ", without " + known.code + " " + known.text)))
    return;
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    auto phrases = d.lookup_prefix(codes[i++ & 1023], 200);
    found += phrases.size();
    benchmark::DoNotOptimize(phrases.data());
  }
  // The mean number of phrases a lookup returned, which shows how many matches each prefix length
  // gives.
  state.counters["phrases/lookup"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UserDictLookupPrefix)->Arg(1)->Arg(2)->Arg(3)->Arg(4);

void BM_UserDictFindText(benchmark::State& state) {
  const UserDict& d = phrase_dict();
  std::vector<std::string> texts;
  // Every text looked up is one the dictionary holds, so each timed find is a hit.
  for (const auto& [text, p] : d.phrases()) texts.push_back(text);
  const auto* found = d.find(known_phrase().text);
  if (!bench_check(state, found && found->code == known_phrase().code,
                   "find(" + known_phrase().text + "): " + (found ? found->code : std::string("not found")) +
                       ", wanted " + known_phrase().code))
    return;
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(d.find(texts[i++ % texts.size()]));
}
BENCHMARK(BM_UserDictFindText);

void BM_UserDictIsDemoted(benchmark::State& state) {
  const UserDict& d = phrase_dict();
  auto codes = typed_codes(4);
  const Known& known = known_demotion();
  // The same has_demotions-then-is_demoted order the timed loop uses, checked on the pair known to
  // be demoted.
  if (!bench_check(state, d.has_demotions(known.code) && d.is_demoted(known.code, known.text),
                   known.code + " " + known.text + " is not demoted"))
    return;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& code = codes[i++ & 1023];
    // Most random codes carry no demotion, so the short circuit usually skips is_demoted; the text
    // is one fixed character.
    benchmark::DoNotOptimize(d.has_demotions(code) && d.is_demoted(code, "工"));
  }
}
BENCHMARK(BM_UserDictIsDemoted);

void BM_UserDictToText(benchmark::State& state) {
  const UserDict& d = phrase_dict();
  const std::string text = d.to_text();
  std::size_t lines = 0;
  // Counts each "phrase" line that follows a newline; the check wants that count to equal
  // phrase_count().
  for (std::size_t at = text.find("\nphrase\t"); at != std::string::npos; at = text.find("\nphrase\t", at + 1)) ++lines;
  // The trailing tab makes the match end at the text field, so a longer text beginning with the
  // known one does not count.
  const std::string line = "\nphrase\t" + known_phrase().code + "\t" + known_phrase().text + "\t";
  if (!bench_check(state, lines == d.phrase_count() && text.find(line) != std::string::npos,
                   "the text holds " + std::to_string(lines) + " of " + std::to_string(d.phrase_count()) +
                       " phrase lines" + (text.find(line) == std::string::npos ? ", not " + known_phrase().text : "")))
    return;
  for (auto _ : state) benchmark::DoNotOptimize(d.to_text());
}
BENCHMARK(BM_UserDictToText)->Unit(benchmark::kMillisecond);

// 50,000 pairs over 5,000 previous texts, ten followers each.
struct Context {
  ContextModel model;
  std::vector<std::string> prevs, texts;
  // Here `code` holds the previous text, not a typed code.
  Known known;  // the first pair learned: `code` the previous text
};

// The known pair scores, and after its previous text the strongest text
// predicted scores at least the minimum and no less than the others.
bool check_context(benchmark::State& state, const Context& c) {
  const double known = c.model.score(c.known.code, c.known.text, kNow);
  const auto next = c.model.predict(c.known.code, 9, 1.5, kNow);
  // With no prediction the first score is taken as 0, and `ordered` is already false.
  const double first = next.empty() ? 0 : c.model.score(c.known.code, next.front(), kNow);
  bool ordered = !next.empty() && first >= 1.5;
  // Each predicted text must score no more than the first; this includes the first itself.
  for (const auto& t : next) ordered = ordered && c.model.score(c.known.code, t, kNow) <= first;
  return bench_check(state, known > 0 && ordered,
                     "after " + c.known.code + ": " + c.known.text + " scores " + std::to_string(known) + ", " +
                         std::to_string(next.size()) + " predicted" + (ordered ? "" : ", not strongest first"));
}

const Context& context() {
  static const Context c = [] {
    Context c;
    std::mt19937 rng(3);
    std::unordered_set<std::string> seen;
    // The set keeps previous texts distinct, so there are exactly 5,000 of them even though short
    // draws repeat.
    while (c.prevs.size() < 5000) {
      std::string prev = random_han(rng, 1 + rng() % 2);
      if (seen.insert(prev).second) c.prevs.push_back(std::move(prev));
    }
    for (int i = 0; i < 2000; ++i) c.texts.push_back(random_han(rng, 1 + rng() % 2));
    for (const std::string& prev : c.prevs) {
      // Followers sit at stride 37 from a random base. Because 37 × 9 = 333 < 2000, the ten
      // positions never meet: a base of 1990 gives 1990, 27, 64, and so on. Texts drawn twice can
      // still share a string.
      std::size_t base = rng() % c.texts.size();
      for (std::size_t k = 0; k < 10; ++k) {
        const std::string& text = c.texts[(base + 37 * k) % c.texts.size()];
        if (c.known.code.empty()) c.known = {prev, text};
        // Each pair is learned 1 to 4 times, each time up to 89 whole days before kNow, so scores
        // differ by both count and age.
        int times = 1 + static_cast<int>(rng() % 4);
        for (int t = 0; t < times; ++t) c.model.learn(prev, text, kNow - (rng() % 90) * 86400.0);
      }
    }
    return c;
  }();
  return c;
}

// The associations panel after a commit: up to 9 texts with at least 1.5.
void BM_ContextPredict(benchmark::State& state) {
  const Context& c = context();
  if (!check_context(state, c)) return;
  std::size_t i = 0;
  for (auto _ : state) {
    auto next = c.model.predict(c.prevs[i++ % c.prevs.size()], 9, 1.5, kNow);
    benchmark::DoNotOptimize(next.data());
  }
  state.counters["entries"] = static_cast<double>(c.model.entry_count());
}
BENCHMARK(BM_ContextPredict);

// Candidate ordering: one score per candidate of the page.
void BM_ContextScore(benchmark::State& state) {
  const Context& c = context();
  if (!check_context(state, c)) return;
  std::size_t i = 0;
  for (auto _ : state) {
    ++i;
    // `i` is advanced before use and indexes lists of different sizes (5,000 and 2,000), so the
    // pair changes on every call.
    benchmark::DoNotOptimize(c.model.score(c.prevs[i % c.prevs.size()], c.texts[i % c.texts.size()], kNow));
  }
}
BENCHMARK(BM_ContextScore);

void BM_ContextLearn(benchmark::State& state) {
  // A copy, so the learning below does not change the shared model that the other context
  // benchmarks check and time.
  Context c = context();
  const double before = c.model.score(c.known.code, c.known.text, kNow);
  // Learning at kNow must raise the known pair's score, or the timed loop would measure nothing
  // useful.
  c.model.learn(c.known.code, c.known.text, kNow);
  const double after = c.model.score(c.known.code, c.known.text, kNow);
  if (!bench_check(state, after > before,
                   "learning " + c.known.code + " " + c.known.text + " took its score from " + std::to_string(before) +
                       " to " + std::to_string(after)))
    return;
  std::size_t i = 0;
  for (auto _ : state) {
    ++i;
    // The model keeps growing as the loop learns pairs it may not hold yet.
    c.model.learn(c.prevs[i % c.prevs.size()], c.texts[(i * 7) % c.texts.size()], kNow);
  }
}
BENCHMARK(BM_ContextLearn);

void BM_ContextToText(benchmark::State& state) {
  const Context& c = context();
  const std::string text = c.model.to_text(kNow);
  // The leading newline requires the pair to start a line.
  const std::string pair = "\n" + c.known.code + "\t" + c.known.text + "\t";
  std::size_t lines = 0;
  // Every newline is counted, so `>=` still passes when the text holds lines besides the entries.
  for (char ch : text) lines += ch == '\n';
  if (!bench_check(state, lines >= c.model.entry_count() && text.find(pair) != std::string::npos,
                   "the text holds " + std::to_string(lines) + " lines for " + std::to_string(c.model.entry_count()) +
                       " entries" +
                       (text.find(pair) == std::string::npos ? ", not " + c.known.code + " " + c.known.text : "")))
    return;
  for (auto _ : state) benchmark::DoNotOptimize(c.model.to_text(kNow));
}
BENCHMARK(BM_ContextToText)->Unit(benchmark::kMillisecond);

}  // namespace
