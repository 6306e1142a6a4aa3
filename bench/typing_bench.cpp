// The whole typing path on the real models: fixed scripts replayed through
// Processor::process, every call timed on its own, so that the latency a
// typist feels is what is reported (counters p50_us, p95_us, p99_us, max_us
// per key) rather than a mean.
//
// The models folder comes from TARNIX_MODELS (default build/models, built by
// scripts/build-models.sh); without it, or when its tables cannot give the
// warm user folders below, every benchmark gives up with the reason. The
// user folders are generated in a temporary folder: an empty one, and warm
// ones holding 10,000 user phrases, 50,000 context entries and 10,000 or
// 100,000 learned Pinyin words. The packed cache lives in the same temporary
// folder (KOVRA_CACHE_DIR), never in the developer's own.
//
// Before its timed loop each benchmark checks that the session it times
// types rightly on these models (a known code's commit, the first candidate
// of a one-letter code, a sentence's commit, a completion), and the probes
// that the start they timed answered its first key; a wrong answer gives the
// benchmark up with what was typed and what came.
//
// Modes besides the benchmarks:
//   --replay [PART]   replays the short fixed script once (the callgrind guard
//                     counts the instructions of tarnix_replay_script alone);
//                     PART wubi, pinyin or english replays that part only;
//                     worst replays the worst prefixes as the Wubi part,
//                     letters their one-letter codes alone
//   --rss-probe KIND USER  prints the peak RSS in KiB before and after "open"
//                     (a warm open of the user folder) or "pinyin" (the same and
//                     a long Pinyin session); run by BM_PeakRss in a fresh process
//   --start-probe SCHEME USER KEYS  opens USER, switches to SCHEME (wubi or
//                     pinyin) and types one key, then the keys of the file KEYS;
//                     prints the milliseconds to the first answer, the RSS
//                     then and the peak RSS (KiB); run by BM_Start
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/base/text.h"
#include "kovra/input/processor.h"
#include "kovra/pinyin/pinyin_lm.h"
#include "kovra/pinyin/pinyin_user.h"
#include "testing/bench_check.h"

namespace {

namespace fs = std::filesystem;
using kovra::Event;
using kovra::EventKey;
using kovra::Key;
using kovra::Processor;
using kovra::testing::bench_check;
using kovra::testing::bench_check_eq;

constexpr double kStart = 1765700000.0;  // a fixed clock: learning and decay are reproducible
constexpr double kKeyGap = 0.12;         // seconds between keys, a brisk typist

// ---- Text typed by the scripts ----

// Ordinary prose for the Wubi script, besides the sentences of tools/data.
constexpr std::string_view kProse =
    "今天天气很好，我们一起去公园散步。路上遇到了很多朋友，大家都在讨论最近的新闻。"
    "这个问题需要认真研究，不能只看表面现象。我们应该从实际出发，找到解决问题的办法。"
    "中国是一个历史悠久的国家，有着丰富的文化传统。学习汉字可以帮助我们了解这些文化。"
    "他每天早上六点起床，先跑步半个小时，然后吃早饭，八点准时到公司上班。"
    "会议决定下个月开始实施新的工作计划，各部门要做好准备，按时完成任务。"
    "孩子们在学校里学习知识，也学习怎样和别人相处。老师和家长都希望他们健康成长。"
    "经济发展需要科技的支持，企业应该加大研发投入，提高产品的质量和竞争力。"
    "周末我想去图书馆借几本书，顺便看看有没有新的杂志。你要不要和我一起去？";

// Abbreviated Pinyin: the first letters of each syllable.
constexpr std::string_view kAbbreviations[] = {
    "zgrm", "wmdj", "nhm",  "jtqhh", "bjdx", "zhrmghg", "sxyh", "dsj",  "xxgz", "yjs",
    "gjjj", "shzy", "kxjs", "jyb",   "wlwz", "rgzn",    "dnrj", "sjsj", "zmqy", "hlw",
};

struct Sentence {
  std::string pinyin;
  std::string text;
  std::size_t syllables = 0;
};

fs::path models_dir() {
  const char* env = std::getenv("TARNIX_MODELS");
  return fs::path(env && *env ? env : "build/models");
}

std::optional<std::string> read_text(const fs::path& p) { return kovra::platform::read_file(p); }

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t tab = line.find('\t', pos);
    out.push_back(line.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos));
    if (tab == std::string_view::npos) break;
    pos = tab + 1;
  }
  return out;
}

// The sentences of tools/data/sentences.tsv, found beside the models folder's
// checkout (the working folder) or at TARNIX_SENTENCES.
std::vector<Sentence> load_sentences() {
  const char* env = std::getenv("TARNIX_SENTENCES");
  auto text = read_text(env && *env ? fs::path(env) : fs::path("tools/data/sentences.tsv"));
  std::vector<Sentence> out;
  if (!text) return out;
  for (std::string_view line : lines_of(*text)) {
    if (line.empty() || line[0] == '#') continue;
    auto f = fields_of(line);
    if (f.size() != 2) continue;
    out.push_back({std::string(f[0]), std::string(f[1]), kovra::char_count(f[1])});
  }
  return out;
}

// ---- The world: models, generated user folders, cache folder ----

struct World {
  fs::path models;
  fs::path root;  // temporary folder
  fs::path cache;
  fs::path user_empty;
  fs::path user_warm;       // 10,000 phrases, 50,000 context entries, 10,000 Pinyin words
  fs::path user_warm_100k;  // the same with 100,000 Pinyin words
  std::vector<Sentence> sentences;
  // Wubi: text -> shortest code, and each character's full code.
  std::unordered_map<std::string, std::string> shortest;
  std::unordered_map<std::string, std::string> full;
  std::vector<std::string> english_words;
  std::vector<std::string> pool;  // common words and characters, for the context entries
  std::string problem;            // why the benchmarks are skipped
};

// The replay of the instruction-count guard keeps the caller's cache folder,
// so that a run under callgrind maps the images a native run built.
bool g_cache_from_env = false;

World build_world();

World& world() {
  static World w = build_world();
  return w;
}

std::string phrase_code(const World& w, std::string_view text) {
  std::u32string chars = kovra::utf8_to_u32(text);
  std::vector<std::string> codes;
  for (char32_t c : chars) {
    auto it = w.full.find(kovra::u32_to_utf8(std::u32string(1, c)));
    if (it == w.full.end()) return {};
    codes.push_back(it->second);
  }
  auto part = [&](std::size_t i, std::size_t n) { return codes[i].substr(0, n); };
  if (codes.size() == 2) return part(0, 2) + part(1, 2);
  if (codes.size() == 3) return part(0, 1) + part(1, 1) + part(2, 2);
  if (codes.size() >= 4) return part(0, 1) + part(1, 1) + part(2, 1) + part(codes.size() - 1, 1);
  return {};
}

// A fixed pseudo-random sequence (no dependence on the library's distributions).
struct Lcg {
  std::uint64_t s;
  std::uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(s >> 33);
  }
};

// What a warm user folder must hold; fewer, and the benchmarks would time
// another user than they claim.
constexpr std::size_t kWarmPhrases = 10000, kWarmPairs = 50000;
// Draws per wanted phrase or pair before a models folder that cannot give
// them is given up (the real models need about one).
constexpr std::size_t kDrawsEach = 20;

// Writes the warm user folder; the empty text, or what the models could not
// give it.
std::string write_warm_user(const World& w, const fs::path& dir, std::size_t pinyin_words,
                            const std::vector<std::string>& pool, kovra::PinyinLm* lm) {
  fs::create_directories(dir);
  Lcg rng{42};
  // 10,000 user phrases of 2 to 4 common characters with their proper codes.
  std::vector<std::string> chars;
  for (const auto& [text, code] : w.full)
    if (kovra::char_count(text) == 1 && w.shortest.count(text) && w.shortest.at(text).size() <= 2)
      chars.push_back(text);
  std::sort(chars.begin(), chars.end());
  std::map<std::string, std::string> phrases;  // code+text -> line, in code order
  std::set<std::string> seen;
  for (std::size_t draws = 0; phrases.size() < kWarmPhrases && !chars.empty() && draws < kWarmPhrases * kDrawsEach;
       ++draws) {
    std::size_t n = 2 + rng.next() % 3;
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += chars[rng.next() % chars.size()];
    if (!seen.insert(text).second) continue;
    std::string code = phrase_code(w, text);
    if (code.size() != 4) continue;
    phrases.emplace(code + "\t" + text,
                    "phrase\t" + code + "\t" + text + "\t" + std::to_string(1 + rng.next() % 20) + "\t" +
                        std::to_string(static_cast<long long>(kStart) - rng.next() % 5000000) + "\tauto\n");
  }
  std::string dict = "# Tarnix五笔 用户词库: kind\tcode\ttext\tcount\tlast_used\tsource\n";
  for (const auto& [key, line] : phrases) dict += line;
  (void)kovra::platform::write_file(dir / "user_dict.tsv", dict);

  // 50,000 context pairs over common words and characters.
  std::map<std::pair<std::string, std::string>, std::string> ctx;
  for (std::size_t draws = 0; ctx.size() < kWarmPairs && pool.size() > 1 && draws < kWarmPairs * kDrawsEach; ++draws) {
    const std::string& a = pool[rng.next() % pool.size()];
    const std::string& b = pool[rng.next() % pool.size()];
    char count[32];
    std::snprintf(count, sizeof count, "%.3f", 1.0 + (rng.next() % 9000) / 1000.0);
    ctx.emplace(std::make_pair(a, b),
                std::string(count) + "\t" + std::to_string(static_cast<long long>(kStart) - rng.next() % 5000000));
  }
  std::string context = "# Tarnix五笔 上下文: prev\ttext\tcount\tlast_used\n";
  for (const auto& [key, rest] : ctx) context += key.first + "\t" + key.second + "\t" + rest + "\n";
  (void)kovra::platform::write_file(dir / "context.tsv", context);

  // Learned Pinyin words: the model's own words of two or more characters.
  if (lm && pinyin_words) {
    auto user = kovra::PinyinUserWords::load(dir / "pinyin-user.tsv");
    std::size_t added = 0;
    std::set<std::string> texts;
    for (std::uint32_t i = 0; i < lm->record_count() && added < pinyin_words; ++i) {
      kovra::PinyinRecord r = lm->record(i);
      if (r.pinyin.find('\'') == std::string::npos) continue;
      std::string text = lm->text(r.text_id);
      if (text.empty() || !texts.insert(r.pinyin + "\t" + text).second) continue;
      if (user.record_word(r.pinyin, text)) ++added;
    }
    (void)user.save();
    if (added < pinyin_words)
      return "pinyin-lm.bin gave " + std::to_string(added) + " of the " + std::to_string(pinyin_words) +
             " learned Pinyin words of " + dir.filename().string();
  }
  if (phrases.size() < kWarmPhrases || ctx.size() < kWarmPairs)
    return "wubi86.tsv gave " + std::to_string(phrases.size()) + " of the " + std::to_string(kWarmPhrases) +
           " user phrases and " + std::to_string(ctx.size()) + " of the " + std::to_string(kWarmPairs) +
           " context pairs of " + dir.filename().string();
  if (pinyin_words && !lm) return "pinyin-lm.bin does not open";
  return {};
}

// Removes the generated folders at exit; a plain static of its own, so that
// it does not depend on the world's destruction order.
struct TempRoot {
  fs::path path;
  ~TempRoot() {
    std::error_code ec;
    // TARNIX_BENCH_KEEP=1 keeps them, to look at or to reuse.
    const char* keep = std::getenv("TARNIX_BENCH_KEEP");
    if (keep && *keep && *keep != '0') {
      if (!path.empty()) std::fprintf(stderr, "kept %s\n", path.string().c_str());
      return;
    }
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

TempRoot& temp_root() {
  static TempRoot t;
  return t;
}

World build_world() {
  (void)temp_root();
  World w;
  w.models = models_dir();
  for (const char* f : {"wubi86.tsv", "pinyin-lm.bin", "english.txt"}) {
    if (!fs::exists(w.models / f)) {
      w.problem = "no " + std::string(f) + " in " + w.models.string() +
                  " (set TARNIX_MODELS or run: bash scripts/build-models.sh build/models)";
      return w;
    }
  }
  w.sentences = load_sentences();
  if (w.sentences.empty()) {
    w.problem = "tools/data/sentences.tsv not found (run from the source folder or set TARNIX_SENTENCES)";
    return w;
  }
  char tmpl[] = "/tmp/tarnix-bench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    w.problem = "cannot make a temporary folder";
    return w;
  }
  w.root = tmpl;
  const char* env_cache = std::getenv("KOVRA_CACHE_DIR");
  if (g_cache_from_env && env_cache && *env_cache) {
    w.cache = env_cache;
  } else {
    w.cache = w.root / "cache";
    kovra::platform::env_set("KOVRA_CACHE_DIR", w.cache.string());
  }
  fs::create_directories(w.cache);

  const std::string wubi = read_text(w.models / "wubi86.tsv").value_or("");
  std::vector<std::pair<long long, std::string>> by_weight;
  for (std::string_view line : lines_of(wubi)) {
    if (line.empty() || line[0] == '#') continue;
    auto f = fields_of(line);
    if (f.size() < 2) continue;
    std::string code(f[0]), text(f[1]);
    auto& s = w.shortest[text];
    if (s.empty() || code.size() < s.size()) s = code;
    if (kovra::char_count(text) == 1) {
      auto& full = w.full[text];
      if (code.size() > full.size()) full = code;
    }
    if (f.size() >= 3) by_weight.emplace_back(std::atoll(std::string(f[2]).c_str()), text);
  }
  std::sort(by_weight.begin(), by_weight.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::set<std::string> in_pool;
  for (const auto& [weight, text] : by_weight) {
    if (w.pool.size() >= 3000) break;
    if (in_pool.insert(text).second) w.pool.push_back(text);
  }

  const std::string english = read_text(w.models / "english.txt").value_or("");
  for (std::string_view line : lines_of(english)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.size() >= 5 && std::all_of(line.begin(), line.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      w.english_words.emplace_back(line);
    if (w.english_words.size() >= 2000) break;
  }

  auto lm = kovra::PinyinLm::open(w.models / "pinyin-lm.bin");
  w.user_empty = w.root / "user-empty";
  fs::create_directories(w.user_empty);
  w.user_warm = w.root / "user-warm";
  temp_root().path = w.root;
  w.problem = write_warm_user(w, w.user_warm, 10000, w.pool, lm ? &*lm : nullptr);
  return w;
}

// The warm user folder with 100,000 learned Pinyin words, made on first use;
// `problem` gets what the models could not give it.
const fs::path& user_warm_100k(std::string* problem = nullptr) {
  World& w = world();
  static std::string made;
  if (w.user_warm_100k.empty()) {
    w.user_warm_100k = w.root / "user-warm-100k";
    auto lm = kovra::PinyinLm::open(w.models / "pinyin-lm.bin");
    made = write_warm_user(w, w.user_warm_100k, 100000, w.pool, lm ? &*lm : nullptr);
  }
  if (problem) *problem = made;
  return w.user_warm_100k;
}

// ---- Opening and driving a Processor ----

Processor open_processor(const fs::path& user) {
  std::vector<kovra::platform::Path> dirs{world().models};
  return Processor::open(dirs, user);
}

// Typing starts in a settled session: the server opens the processor at
// sign-in, long before the first key, so the work an open leaves to workers
// (the context file, the ranking of the short codes) is done. Typing right
// after an open is what BM_Open and the first-key figures are for.
// `settled`, when given, tells whether the ranking ended within its 10 s.
Processor open_settled(const fs::path& user, bool* settled = nullptr) {
  Processor p = open_processor(user);
  (void)p.engine.context.entries();  // waits for the context file's read
  for (int i = 0; i < 10000 && !p.engine.short_codes_ranked(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (settled) *settled = p.engine.short_codes_ranked();
  return p;
}

void set_scheme(Processor& p, kovra::InputScheme scheme) {
  kovra::Settings s = p.settings;
  s.input_scheme = scheme;
  s.pinyin_fuzzy_retroflex = s.pinyin_fuzzy_nasal = s.pinyin_fuzzy_nl = true;
  p.apply_settings(std::move(s));
  (void)p.set_scheme(scheme);
  if (scheme == kovra::InputScheme::Pinyin) (void)p.pinyin_model();
}

void enable_english(Processor& p) {
  kovra::Settings s = p.settings;
  s.english_completion_enabled = true;
  p.apply_settings(std::move(s));
  // Typing never waits for the list; the benchmark does, so that it measures completion.
  for (int i = 0; i < 3000; ++i) {
    if (p.english_list->outcome()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// ESC, LF and BS in a script stand for Escape, Enter and Backspace.
Event key_of(char32_t c) {
  switch (c) {
    case '\x1b':
      return EventKey{Key::named(Key::Kind::Escape), {}};
    case '\n':
      return EventKey{Key::named(Key::Kind::Enter), {}};
    case '\b':
      return EventKey{Key::named(Key::Kind::Backspace), {}};
    default:
      return EventKey{Key::character(c), {}};
  }
}

// One key of a script; `timed` keys give the samples.
struct Step {
  Event event;
  bool timed = true;
};
using Script = std::vector<Step>;

void add_keys(Script& s, std::string_view keys, bool timed = true) {
  for (char c : keys) s.push_back({key_of(static_cast<unsigned char>(c)), timed});
}

class Latencies {
 public:
  void add(double us) { v_.push_back(us); }
  bool empty() const { return v_.empty(); }
  std::size_t size() const { return v_.size(); }
  void report(benchmark::State& state, const std::string& prefix = "") {
    if (v_.empty()) return;
    std::sort(v_.begin(), v_.end());
    auto at = [&](double q) {
      return v_[std::min(v_.size() - 1, static_cast<std::size_t>(q * (v_.size() - 1) + 0.5))];
    };
    state.counters[prefix + "p50_us"] = at(0.50);
    state.counters[prefix + "p95_us"] = at(0.95);
    state.counters[prefix + "p99_us"] = at(0.99);
    state.counters[prefix + "max_us"] = v_.back();
    if (prefix.empty()) state.counters["keys"] = static_cast<double>(v_.size());
  }

 private:
  std::vector<double> v_;
};

struct Clock {
  double now = kStart;
  double tick() { return now += kKeyGap; }
};

long page_faults() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_minflt + ru.ru_majflt;
}

// The kinds of Wubi keys, for the breakdown of where the slow keys are.
enum KeyKind { kFirstLetter, kLaterLetter, kAutoCommit, kSelect, kPunct, kEscape, kOtherKey, kKeyKinds };
constexpr const char* kKeyKindNames[kKeyKinds] = {"q1_", "q24_", "auto_", "select_", "punct_", "esc_", "other_"};

KeyKind kind_of(const Event& e, const Processor& p, const kovra::Output& out) {
  const auto* k = std::get_if<EventKey>(&e);
  if (!k) return kOtherKey;
  if (k->key.kind == Key::Kind::Escape) return kEscape;
  if (!k->key.is_char()) return kOtherKey;
  const char32_t c = k->key.ch;
  const bool committed = std::any_of(out.actions.begin(), out.actions.end(), [](const kovra::Action& a) {
    return std::holds_alternative<kovra::ActionCommit>(a);
  });
  if (c >= 'a' && c <= 'z') {
    if (committed) return kAutoCommit;
    return p.composition.code.size() <= 1 ? kFirstLetter : kLaterLetter;
  }
  if (c == ' ' || (c >= '1' && c <= '9')) return kSelect;
  return kPunct;
}

// TARNIX_BENCH_SLOWEST=N prints the N slowest keys of each Wubi benchmark
// with the code typed before them: the keys to profile.
const bool g_slowest_wanted = [] {
  const char* env = std::getenv("TARNIX_BENCH_SLOWEST");
  return env && std::atoi(env) > 0;
}();
std::vector<std::pair<double, std::string>> g_slowest;

std::string describe_key(const Event& e, const std::string& code_before) {
  std::string out = "[" + code_before + "] ";
  if (const auto* k = std::get_if<EventKey>(&e)) {
    if (k->key.is_char())
      kovra::utf8_append(out, k->key.ch);
    else
      out += "key" + std::to_string(static_cast<int>(k->key.kind));
  }
  return out;
}

void print_slowest(const char* name) {
  if (!g_slowest_wanted) return;
  std::erase_if(g_slowest, [](const auto& k) { return k.second.empty(); });  // keys not timed
  const std::size_t n = std::min<std::size_t>(g_slowest.size(), std::atoi(std::getenv("TARNIX_BENCH_SLOWEST")));
  std::partial_sort(g_slowest.begin(), g_slowest.begin() + n, g_slowest.end(), std::greater<>());
  std::fprintf(stderr, "%s: slowest keys (fastest of the iterations)\n", name);
  for (std::size_t i = 0; i < n; ++i)
    std::fprintf(stderr, "  %8.1f us  %s\n", g_slowest[i].first, g_slowest[i].second.c_str());
  g_slowest.clear();
}

// Replays the script, timing each timed process call; `by_kind`, when
// given, also gets each sample under its key kind.
void replay(Processor& p, const Script& script, Clock& clock, Latencies& lat, Latencies* by_kind = nullptr) {
  for (const Step& step : script) {
    double now = clock.tick();
    std::string code_before;
    if (g_slowest_wanted) code_before = p.composition.code;
    auto t0 = std::chrono::steady_clock::now();
    kovra::Output out = p.process(step.event, now);
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(out);
    if (!step.timed) continue;
    const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
    lat.add(us);
    if (by_kind) by_kind[kind_of(step.event, p, out)].add(us);
    if (g_slowest_wanted) {
      // Each key's fastest time over the iterations: what it costs without the noise.
      const std::size_t at = static_cast<std::size_t>(&step - script.data());
      if (g_slowest.size() <= at) g_slowest.resize(at + 1, {std::numeric_limits<double>::max(), {}});
      if (us < g_slowest[at].first) g_slowest[at] = {us, describe_key(step.event, code_before)};
    }
  }
}

// TARNIX_BENCH_KINDS=1 adds the per-kind figures to the Wubi benchmarks.
bool kinds_wanted() {
  const char* env = std::getenv("TARNIX_BENCH_KINDS");
  return env && *env && *env != '0';
}

void report_kinds(benchmark::State& state, Latencies* by_kind) {
  if (!kinds_wanted()) return;
  for (int k = 0; k < kKeyKinds; ++k) {
    by_kind[k].report(state, kKeyKindNames[k]);
    if (!by_kind[k].empty())
      state.counters[std::string(kKeyKindNames[k]) + "n"] = static_cast<double>(by_kind[k].size());
  }
}

bool skip_without_models(benchmark::State& state) {
  if (world().problem.empty()) return false;
  state.SkipWithError(world().problem.c_str());
  return true;
}

// ---- Checks: once per benchmark, before its timed loop, what it times must
// answer rightly on these models ----

// What typing some keys gave: the texts committed and the last panel's first
// candidate.
struct Typed {
  std::string committed;
  std::string first = "(no panel)";
  std::size_t items = 0;
};

Typed type_keys(Processor& p, std::string_view keys, Clock& clock) {
  Typed t;
  for (char c : keys) {
    const kovra::Output out = p.process(key_of(static_cast<unsigned char>(c)), clock.tick());
    for (const kovra::Action& a : out.actions) {
      if (const auto* commit = std::get_if<kovra::ActionCommit>(&a)) t.committed += commit->text;
      if (const auto* shown = std::get_if<kovra::ActionShowPanel>(&a)) {
        t.items = shown->panel.items.size();
        t.first = t.items ? shown->panel.items.front().text : "(an empty panel)";
      }
    }
  }
  return t;
}

// A settled session of the warm user in `scheme`, as the benchmarks type
// into; none, the benchmark given up, when it did not settle.
std::optional<Processor> checked_session(benchmark::State& state, kovra::InputScheme scheme) {
  bool settled = false;
  Processor p = open_settled(world().user_warm, &settled);
  set_scheme(p, scheme);
  p.disable_saving();  // after the scheme: the learned Pinyin words are loaded
  if (!bench_check(state, settled, "the short codes were still not ranked 10 s after the open")) return std::nullopt;
  return p;
}

// The known code of each scheme, then Space, commits its text: Wubi "wqvb"
// 你好, Pinyin "xiexie" 谢谢 (a word no fuzzy sound of the benchmarks'
// settings and no learned word of the warm user competes with).
bool check_known_code(benchmark::State& state, kovra::InputScheme scheme) {
  auto p = checked_session(state, scheme);
  if (!p) return false;
  const bool wubi = scheme == kovra::InputScheme::Wubi;
  Clock clock;
  const Typed t = type_keys(*p, wubi ? "wqvb " : "xiexie ", clock);
  return bench_check_eq(state, wubi ? "Wubi wqvb Space committed" : "Pinyin xiexie Space committed", t.committed,
                        wubi ? "你好" : "谢谢");
}

// ---- Scripts ----

// Wubi: the sentences and the prose, each word or character typed by its
// shortest code; one word in five is picked with a digit instead of Space,
// four-letter codes are left to commit themselves (automatic commit or the
// fifth letter); "，" and "。" are typed as , and . .
// `commit_keys_only` times only the selection keys.
Script wubi_script(std::size_t chars_wanted, bool commit_keys_only = false) {
  const World& w = world();
  std::string text;
  for (const auto& s : w.sentences) text += s.text + "，";
  text += kProse;
  std::string all;
  while (kovra::char_count(all) < chars_wanted) all += text;
  std::u32string u = kovra::utf8_to_u32(all);
  Script s;
  std::size_t i = 0, words = 0;
  while (i < u.size() && i < chars_wanted) {
    if (u[i] == U'，' || u[i] == U'。' || u[i] == U'？') {
      add_keys(s, u[i] == U'，' ? "," : u[i] == U'。' ? "." : "?", !commit_keys_only);
      ++i;
      continue;
    }
    std::size_t taken = 0;
    std::string code;
    for (std::size_t n = 4; n >= 1 && !taken; --n) {
      if (i + n > u.size()) continue;
      auto it = w.shortest.find(kovra::u32_to_utf8(u.substr(i, n)));
      if (it != w.shortest.end()) {
        taken = n;
        code = it->second;
      }
    }
    if (!taken) {
      ++i;
      continue;
    }
    i += taken;
    ++words;
    add_keys(s, code, !commit_keys_only);
    if (code.size() == 4 && words % 2 == 0) continue;
    add_keys(s, words % 5 == 0 ? "2" : " ", true);
  }
  add_keys(s, " ", true);
  return s;
}

std::vector<std::string> pinyin_inputs(std::size_t min_syl, std::size_t max_syl) {
  std::vector<std::string> out;
  const auto& ss = world().sentences;
  for (std::size_t start = 0; start < ss.size(); ++start) {
    std::string py;
    std::size_t syl = 0;
    for (std::size_t j = start; j < ss.size() && syl < min_syl; ++j) {
      py += ss[j].pinyin;
      syl += ss[j].syllables;
    }
    if (syl >= min_syl && syl <= max_syl) out.push_back(py);
  }
  return out;
}

// ---- 1. Wubi ----

void BM_Wubi(benchmark::State& state) {
  if (skip_without_models(state) || !check_known_code(state, kovra::InputScheme::Wubi)) return;
  Script script = wubi_script(3000);
  Latencies lat, by_kind[kKeyKinds];
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Processor p = open_settled(world().user_warm);
    set_scheme(p, kovra::InputScheme::Wubi);
    Clock clock;
    const long faults_before = page_faults();
    state.ResumeTiming();
    replay(p, script, clock, lat, by_kind);
    state.PauseTiming();
    faults += page_faults() - faults_before;
    p.disable_saving();
    state.ResumeTiming();
  }
  lat.report(state);
  // First touches of the freshly mapped tables and of new memory: part of
  // the first minutes of a session, not of typing later on.
  state.counters["page_faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
  report_kinds(state, by_kind);
  print_slowest("BM_Wubi");
}
BENCHMARK(BM_Wubi)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- 2. Worst prefixes: every one-letter code, and "z" reverse look-ups ----

// "z" and the first six letters of the sentence's Pinyin.
std::string reverse_code(const Sentence& s) {
  std::string code = "z";
  code.append(s.pinyin, 0, 6);
  return code;
}

Script worst_prefix_script() {
  Script script;
  for (char c = 'a'; c <= 'y'; ++c) {
    add_keys(script, std::string(1, c));
    add_keys(script, "\x1b", false);
  }
  for (const auto& s : world().sentences) {
    add_keys(script, reverse_code(s));
    add_keys(script, "\x1b", false);
  }
  return script;
}

void BM_WubiWorstPrefix(benchmark::State& state) {
  if (skip_without_models(state)) return;
  // The first one-letter code and the first reverse look-up of the script.
  {
    auto p = checked_session(state, kovra::InputScheme::Wubi);
    if (!p) return;
    Clock clock;
    const Typed g = type_keys(*p, "g", clock);
    (void)type_keys(*p, "\x1b", clock);
    const std::string reverse = reverse_code(world().sentences.front());
    const Typed z = type_keys(*p, reverse, clock);
    if (!bench_check_eq(state, "Wubi g, the first candidate", g.first, "一") ||
        !bench_check(state, z.items > 0, "Wubi " + reverse + " showed " + z.first)) {
      return;
    }
  }
  Script script = worst_prefix_script();
  Latencies lat, by_kind[kKeyKinds];
  for (auto _ : state) {
    state.PauseTiming();
    Processor p = open_settled(world().user_warm);
    set_scheme(p, kovra::InputScheme::Wubi);
    p.disable_saving();
    Clock clock;
    state.ResumeTiming();
    replay(p, script, clock, lat, by_kind);
  }
  lat.report(state);
  report_kinds(state, by_kind);
  print_slowest("BM_WubiWorstPrefix");
}
BENCHMARK(BM_WubiWorstPrefix)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- 3. Pinyin ----

enum PinyinSet { kSentences = 0, kAbbrev = 1, kLong80 = 2, kSyllables25 = 3 };

std::vector<std::string> pinyin_set(int which) {
  std::vector<std::string> out;
  switch (which) {
    case kSentences:
      for (const auto& s : world().sentences)
        if (s.syllables >= 4 && s.syllables <= 30) out.push_back(s.pinyin);
      for (const auto& py : pinyin_inputs(12, 30)) out.push_back(py);
      break;
    case kAbbrev:
      for (auto a : kAbbreviations) out.emplace_back(a);
      break;
    case kLong80: {
      std::string all;
      for (const auto& s : world().sentences) all += s.pinyin;
      for (std::size_t i = 0; i + 80 <= all.size() && out.size() < 6; i += 97) out.push_back(all.substr(i, 80));
      break;
    }
    case kSyllables25:
      out = pinyin_inputs(23, 27);
      break;
  }
  return out;
}

// Arg 0: which inputs; arg 1: 1 = caches emptied before each input.
void BM_Pinyin(benchmark::State& state) {
  if (skip_without_models(state) || !check_known_code(state, kovra::InputScheme::Pinyin)) return;
  const int which = static_cast<int>(state.range(0));
  const bool cold = state.range(1) != 0;
  std::vector<std::string> inputs = pinyin_set(which);
  if (!bench_check(state, !inputs.empty(), "no input of this set in the sentences")) return;
  Latencies lat;
  for (auto _ : state) {
    state.PauseTiming();
    Processor p = open_settled(world().user_warm);
    set_scheme(p, kovra::InputScheme::Pinyin);
    p.disable_saving();
    Clock clock;
    // A first pass fills the caches for the warm case.
    if (!cold) {
      Latencies ignored;
      for (const auto& in : inputs) {
        Script s;
        add_keys(s, in);
        add_keys(s, "\x1b");
        replay(p, s, clock, ignored);
      }
    }
    state.ResumeTiming();
    for (const auto& in : inputs) {
      state.PauseTiming();
      if (cold && p.pinyin_lm) p.pinyin_lm->clear_caches();
      Script s;
      add_keys(s, in);
      add_keys(s, "\x1b", false);
      state.ResumeTiming();
      replay(p, s, clock, lat);
    }
  }
  lat.report(state);
}
BENCHMARK(BM_Pinyin)
    ->ArgNames({"set", "cold"})
    ->Args({kSentences, 0})
    ->Args({kSentences, 1})
    ->Args({kAbbrev, 0})
    ->Args({kAbbrev, 1})
    ->Args({kLong80, 0})
    ->Args({kLong80, 1})
    ->Args({kSyllables25, 0})
    ->Args({kSyllables25, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- 4. English completion on 2- to 4-letter prefixes ----

void BM_EnglishCompletion(benchmark::State& state) {
  if (skip_without_models(state)) return;
  const auto& words = world().english_words;
  // The first word's first three letters list completions that begin with them.
  {
    auto p = checked_session(state, kovra::InputScheme::Wubi);
    if (!p) return;
    if (!bench_check(state, !words.empty(), "english.txt gave no word of five letters or more")) return;
    enable_english(*p);
    Clock clock;
    (void)p->toggle_mode(clock.tick());
    const std::string prefix = words.front().substr(0, 3);
    const Typed t = type_keys(*p, prefix, clock);
    if (!bench_check(state, t.items > 0 && t.first.starts_with(prefix) && t.first.size() > prefix.size(),
                     "English " + prefix + " completed to " + t.first))
      return;
  }
  Script script;
  for (std::size_t i = 0; i < words.size(); i += 7) {
    std::string prefix = words[i].substr(0, 2 + i % 3);
    add_keys(script, prefix.substr(0, 1), false);
    add_keys(script, prefix.substr(1));
    add_keys(script, " ", false);
  }
  Latencies lat;
  for (auto _ : state) {
    state.PauseTiming();
    Processor p = open_settled(world().user_warm);
    enable_english(p);
    p.disable_saving();
    Clock clock;
    (void)p.toggle_mode(clock.tick());
    state.ResumeTiming();
    replay(p, script, clock, lat);
  }
  lat.report(state);
}
BENCHMARK(BM_EnglishCompletion)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- 5. The commit path ----

void BM_WubiCommit(benchmark::State& state) {
  if (skip_without_models(state) || !check_known_code(state, kovra::InputScheme::Wubi)) return;
  Script script = wubi_script(3000, true);
  Latencies lat, by_kind[kKeyKinds];
  for (auto _ : state) {
    state.PauseTiming();
    Processor p = open_settled(world().user_warm);
    set_scheme(p, kovra::InputScheme::Wubi);
    Clock clock;
    state.ResumeTiming();
    replay(p, script, clock, lat, by_kind);
    state.PauseTiming();
    p.disable_saving();
    state.ResumeTiming();
  }
  lat.report(state);
  report_kinds(state, by_kind);
  print_slowest("BM_WubiCommit");
}
BENCHMARK(BM_WubiCommit)->Unit(benchmark::kMillisecond)->Iterations(3);

// Args: learned Pinyin words (10,000 or 100,000); learn 0: Space commits the
// first candidate, which learns nothing; learn 1: the second candidate is
// picked (and Space commits what is left), so every sentence is learned and
// pinyin-user.tsv is rewritten at the commit. Only the commit keys are timed;
// the learning case works on a copy of the user folder.
void BM_PinyinCommit(benchmark::State& state) {
  if (skip_without_models(state)) return;
  const bool big = state.range(0) >= 100000;
  const bool learn = state.range(1) != 0;
  std::string problem;
  const fs::path& warm = big ? user_warm_100k(&problem) : world().user_warm;
  if (!bench_check(state, problem.empty(), problem)) return;
  // Typing with 100,000 learned words is slow (every lookup that misses the
  // cache walks them all), so that case commits fewer sentences.
  const std::size_t count = big ? 15 : 50;
  std::vector<std::string> inputs;
  for (const auto& s : world().sentences)
    if (inputs.size() < count) inputs.push_back(s.pinyin);
  // The first sentence, typed as the script types it, commits one character
  // a syllable.
  {
    Processor p = open_settled(warm);
    set_scheme(p, kovra::InputScheme::Pinyin);
    p.disable_saving();
    const std::size_t learned = p.pinyin_lm ? p.pinyin_lm->user_words().words().size() : 0;
    Clock clock;
    const Sentence& first = world().sentences.front();
    const Typed t = type_keys(p, first.pinyin + (learn ? "2 " : " "), clock);
    if (!bench_check(state, learned == std::size_t(state.range(0)),
                     std::to_string(learned) + " learned Pinyin words, wanted " + std::to_string(state.range(0))) ||
        !bench_check(state, kovra::char_count(t.committed) == first.syllables,
                     "Pinyin " + first.pinyin + " committed " + t.committed + ", not " +
                         std::to_string(first.syllables) + " characters"))
      return;
  }
  Latencies lat;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path user = warm;
    if (learn) {
      user = fs::temp_directory_path() / ("tarnix-bench-learn-" + std::to_string(kovra::platform::process_id()));
      fs::remove_all(user);
      fs::copy(warm, user, fs::copy_options::recursive);
    }
    Processor p = open_settled(user);
    set_scheme(p, kovra::InputScheme::Pinyin);
    if (p.pinyin_lm) state.counters["learned_words"] = static_cast<double>(p.pinyin_lm->user_words().words().size());
    Clock clock;
    Script s;
    for (const auto& in : inputs) {
      add_keys(s, in, false);
      add_keys(s, learn ? "2 " : " ", true);
    }
    state.ResumeTiming();
    replay(p, s, clock, lat);
    state.PauseTiming();
    // The learned words are written in the background: let the last write
    // land before the folder goes.
    if (p.pinyin_lm) (void)p.pinyin_lm->user_words().flush();
    p.disable_saving();
    if (learn) fs::remove_all(user);
    state.ResumeTiming();
  }
  lat.report(state);
}
BENCHMARK(BM_PinyinCommit)
    ->ArgNames({"learned", "learn"})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- 6. wants and test_key alone ----

void BM_WantsTestKey(benchmark::State& state) {
  if (skip_without_models(state)) return;
  // A letter is wanted and Ctrl+C is not; with a code typed, Backspace is.
  {
    auto p = checked_session(state, kovra::InputScheme::Wubi);
    if (!p) return;
    Clock clock;
    const Event ctrl_c = EventKey{Key::character('c'), kovra::Mods{.ctrl = true}};
    const bool letter = p->wants(key_of('a'), clock.tick()) && p->test_key(key_of('a'), clock.tick());
    const bool copy = p->wants(ctrl_c, clock.tick());
    (void)p->process(key_of('a'), clock.tick());
    const bool back = p->wants(key_of('\b'), clock.tick());
    if (!bench_check(state, letter && !copy && back,
                     std::string("wanted: a ") + (letter ? "yes" : "no") + ", Ctrl+C " + (copy ? "yes" : "no") +
                         ", Backspace after a code " + (back ? "yes" : "no") + "; wanted yes, no, yes"))
      return;
  }
  std::vector<Event> events;
  for (char c : std::string_view("aksz19 ,.;'[]-=")) events.push_back(key_of(static_cast<unsigned char>(c)));
  for (auto k : {Key::Kind::Backspace, Key::Kind::Enter, Key::Kind::Escape, Key::Kind::Left, Key::Kind::PageDown})
    events.push_back(EventKey{Key::named(k), {}});
  events.push_back(EventKey{Key::character('c'), kovra::Mods{.ctrl = true}});
  events.push_back(kovra::EventShift{.left = true, .down = true, .mods = {}});
  Latencies lat;
  for (auto _ : state) {
    state.PauseTiming();
    Processor p = open_settled(world().user_warm);
    set_scheme(p, kovra::InputScheme::Wubi);
    p.disable_saving();
    Clock clock;
    state.ResumeTiming();
    for (int round = 0; round < 200; ++round) {
      // Half the rounds with a code pending, half with none.
      if (round % 2) (void)p.process(key_of('a'), clock.tick());
      for (const Event& e : events) {
        double now = clock.tick();
        auto t0 = std::chrono::steady_clock::now();
        bool w = p.wants(e, now);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(w);
        bool t = p.test_key(e, now);
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(t);
        lat.add(std::chrono::duration<double, std::micro>(t1 - t0).count());
        lat.add(std::chrono::duration<double, std::micro>(t2 - t1).count());
      }
      if (round % 2) (void)p.process(key_of('\x1b'), clock.tick());
    }
  }
  lat.report(state);
}
BENCHMARK(BM_WantsTestKey)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- 7. Start-up and memory ----

// Arg: 0 cold (empty cache folder), 1 warm (mapped images), 2 cache off.
void BM_Open(benchmark::State& state) {
  if (skip_without_models(state)) return;
  const int kind = static_cast<int>(state.range(0));
  const std::string warm_cache = world().cache.string();
  if (kind == 1) {
    Processor p = open_processor(world().user_warm);  // fills the cache
    (void)p.pinyin_model();
    p.disable_saving();
  }
  // An open as the loop makes them gives a processor that types: its Wubi
  // table answers the known code, and its Pinyin model opens.
  {
    const std::string cache = (world().root / "cold-check").string();
    fs::create_directories(cache);
    kovra::platform::env_set("KOVRA_CACHE_DIR", kind == 0 ? cache : kind == 2 ? std::string("off") : warm_cache);
    Processor p = open_processor(world().user_warm);
    p.disable_saving();
    const bool pinyin = p.pinyin_model() != nullptr;
    Clock clock;
    const Typed t = type_keys(p, "wqvb ", clock);
    kovra::platform::env_set("KOVRA_CACHE_DIR", warm_cache);
    std::error_code ec;
    fs::remove_all(cache, ec);
    if (!bench_check_eq(state, "after the open, Wubi wqvb Space committed", t.committed, "你好") ||
        !bench_check(state, pinyin, "after the open, the Pinyin model does not open"))
      return;
  }
  Latencies lat, with_pinyin;
  int round = 0;
  for (auto _ : state) {
    std::string cache = warm_cache;
    if (kind == 0) {
      cache = (world().root / ("cold-" + std::to_string(round++))).string();
      fs::create_directories(cache);
    }
    kovra::platform::env_set("KOVRA_CACHE_DIR", kind == 2 ? std::string("off") : cache);
    auto t0 = std::chrono::steady_clock::now();
    Processor p = open_processor(world().user_warm);
    auto t1 = std::chrono::steady_clock::now();
    (void)p.pinyin_model();
    auto t2 = std::chrono::steady_clock::now();
    double open_us = std::chrono::duration<double, std::micro>(t1 - t0).count();
    lat.add(open_us);
    with_pinyin.add(std::chrono::duration<double, std::micro>(t2 - t0).count());
    state.SetIterationTime(open_us / 1e6);
    p.disable_saving();
    if (kind == 0) {
      std::error_code ec;
      fs::remove_all(cache, ec);
    }
  }
  kovra::platform::env_set("KOVRA_CACHE_DIR", warm_cache);
  lat.report(state);
  // The Pinyin model opens on the first Pinyin key; this is open plus that.
  with_pinyin.report(state, "with_pinyin_");
}
BENCHMARK(BM_Open)
    ->ArgName("cache")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

long peak_rss_kib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Runs a probe (this program in another mode) and reads its one line: the
// figures, or "error: " and why it measured nothing, which `problem` gets.
std::string probe_output(const std::string& cmd, std::string& problem) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) {
    problem = "the probe does not start";
    return out;
  }
  char buf[512];
  while (std::fgets(buf, sizeof buf, f)) out += buf;
  const int status = pclose(f);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  if (out.starts_with("error: "))
    problem = out.substr(7);
  else if (status != 0 || out.empty())
    problem = "the probe ended with status " + std::to_string(status) + " and printed \"" + out + "\"";
  return out;
}

// A probe's answer when what it measured did not type rightly.
int probe_failed(const std::string& why) {
  std::printf("error: %s\n", why.c_str());
  return 1;
}

// Runs in a fresh process that never builds the world (whose generation
// would set the peak): opens the given user folder on the models with the
// cache the parent filled. After the peak is read it checks that the open
// gave the Wubi table (and the session typed Pinyin).
int rss_probe(std::string_view kind, const char* user) {
  long before = peak_rss_kib();
  std::vector<kovra::platform::Path> dirs{models_dir()};
  Processor p = Processor::open(dirs, fs::path(user));
  if (kind == "pinyin") {
    std::vector<Sentence> sentences = load_sentences();
    set_scheme(p, kovra::InputScheme::Pinyin);
    p.disable_saving();
    Clock clock;
    Latencies ignored;
    for (int round = 0; round < 1; ++round) {
      for (std::size_t i = 0; i < sentences.size(); ++i) {
        // Each sentence, then it and the next two as one long input.
        std::string long_input = sentences[i].pinyin;
        for (std::size_t j = i + 1; j < std::min(sentences.size(), i + 3); ++j) long_input += sentences[j].pinyin;
        for (const std::string& in : {sentences[i].pinyin, long_input}) {
          Script s;
          add_keys(s, in);
          add_keys(s, " ");
          replay(p, s, clock, ignored);
        }
      }
    }
  }
  p.disable_saving();
  const long peak = peak_rss_kib();
  const auto rows = p.engine.wubi ? p.engine.wubi->lookup_exact("wqvb", 1) : std::vector<kovra::TableEntry>{};
  if (rows.empty() || rows.front().text != "你好")
    return probe_failed("the open's Wubi table gives " + (rows.empty() ? std::string("nothing") : rows.front().text) +
                        " for wqvb, not 你好");
  if (kind == "pinyin") {
    Clock clock;
    const Typed t = type_keys(p, "xiexie ", clock);
    if (t.committed != "谢谢") return probe_failed("after the session, Pinyin xiexie Space committed " + t.committed);
  }
  std::printf("%ld %ld\n", before, peak);
  return 0;
}

void BM_PeakRss(benchmark::State& state) {
  if (skip_without_models(state)) return;
  const char* kind = state.range(0) ? "pinyin" : "open";
  {
    // The probe's open is then the warm one.
    Processor p = open_processor(world().user_warm);
    (void)p.pinyin_model();
    p.disable_saving();
  }
  long base = 0, peak = 0;
  std::string problem;
  for (auto _ : state) {
    std::string cmd =
        "/proc/" + std::to_string(getpid()) + "/exe --rss-probe " + kind + " '" + world().user_warm.string() + "'";
    const std::string out = probe_output(cmd, problem);
    if (std::sscanf(out.c_str(), "%ld %ld", &base, &peak) != 2) base = peak = 0;
  }
  if (!bench_check(state, problem.empty(), "the RSS probe: " + problem) ||
      !bench_check(state, peak > 0, "the RSS probe printed no figures"))
    return;
  state.counters["peak_rss_MiB"] = peak / 1024.0;
  state.counters["before_open_MiB"] = base / 1024.0;
}
BENCHMARK(BM_PeakRss)->ArgName("after_pinyin_session")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Start: open and the first key in a fresh process ----

// Current and peak resident set of this process in KiB (/proc: the current
// figure is not in getrusage).
std::pair<long, long> rss_now_and_peak_kib() {
  long now = 0, peak = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "VmRSS:", 6) == 0) now = std::atol(line + 6);
      if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::atol(line + 6);
    }
    std::fclose(f);
  }
  return {now, peak};
}

// The resident KiB of each mapped file and of the anonymous memory, largest
// first, on stderr: where the RSS of a start goes.
void print_rss_by_mapping() {
  std::map<std::string, long> by_name;
  if (FILE* f = std::fopen("/proc/self/smaps", "r")) {
    char line[512];
    std::string name;
    while (std::fgets(line, sizeof line, f)) {
      std::string_view l(line);
      if (!l.empty() && ((l[0] >= '0' && l[0] <= '9') || (l[0] >= 'a' && l[0] <= 'f'))) {
        // "start-end perms offset dev inode   path"
        std::size_t at = 0;
        for (int field = 0; field < 5 && at != std::string_view::npos; ++field) at = l.find(' ', at + 1);
        std::string_view rest = at == std::string_view::npos ? std::string_view() : l.substr(at);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\n')) rest.remove_prefix(1);
        while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
        name = rest.empty() ? "[anonymous]" : std::string(rest);
      } else if (l.starts_with("Rss:")) {
        by_name[name] += std::atol(line + 4);
      }
    }
    std::fclose(f);
  }
  std::vector<std::pair<long, std::string>> sorted;
  for (const auto& [name, kib] : by_name) sorted.emplace_back(kib, name);
  std::sort(sorted.rbegin(), sorted.rend());
  for (std::size_t i = 0; i < sorted.size() && i < 8; ++i)
    std::fprintf(stderr, "  %6ld KiB %s\n", sorted[i].first, sorted[i].second.c_str());
}

// One key a byte, as key_of reads them, so that a parent can hand a script over.
std::string script_keys(const Script& s) {
  std::string out;
  for (const Step& step : s) {
    const auto* k = std::get_if<EventKey>(&step.event);
    if (!k) continue;
    switch (k->key.kind) {
      case Key::Kind::Escape:
        out += '\x1b';
        break;
      case Key::Kind::Enter:
        out += '\n';
        break;
      case Key::Kind::Backspace:
        out += '\b';
        break;
      case Key::Kind::Char:
        if (k->key.ch < 0x80) out += static_cast<char>(k->key.ch);
        break;
      default:
        break;
    }
  }
  return out;
}

// Runs in a fresh process: opens the user folder on the models (with
// whatever KOVRA_CACHE_DIR holds), switches to the scheme and types its
// first key, then the session in KEYS_FILE. Prints the milliseconds to the
// first key's answer, the RSS then and the peak RSS after the session (KiB),
// or "error: " and why when the first key was not answered rightly.
int start_probe(std::string_view scheme, const char* user, const char* keys_file) {
  const std::string keys = read_text(keys_file).value_or("");
  const bool pinyin = scheme == "pinyin";
  auto t0 = std::chrono::steady_clock::now();
  std::vector<kovra::platform::Path> dirs{models_dir()};
  Processor p = Processor::open(dirs, fs::path(user));
  auto t_open = std::chrono::steady_clock::now();
  if (pinyin) set_scheme(p, kovra::InputScheme::Pinyin);
  auto t_scheme = std::chrono::steady_clock::now();
  if (std::getenv("TARNIX_START_DETAIL")) {
    std::fprintf(stderr, "before the first key: %ld KiB\n", rss_now_and_peak_kib().first);
    print_rss_by_mapping();
  }
  Clock clock;
  const kovra::Output first = p.process(key_of(pinyin ? U'n' : U'g'), clock.tick());
  auto t1 = std::chrono::steady_clock::now();
  // A start that opened no table answers at once with nothing: the first
  // key must show candidates, for Wubi g first 一, for Pinyin n a character.
  std::string shown = "no panel";
  for (const kovra::Action& a : first.actions)
    if (const auto* panel = std::get_if<kovra::ActionShowPanel>(&a))
      shown = panel->panel.items.empty() ? "an empty panel" : panel->panel.items.front().text;
  const std::u32string shown_chars = kovra::utf8_to_u32(shown);
  const bool answered = pinyin ? shown_chars.size() == 1 && kovra::is_han(shown_chars[0]) : shown == "一";
  if (!answered) return probe_failed(std::string("the first key ") + (pinyin ? "n" : "g") + " showed " + shown);
  if (keys.empty()) return probe_failed(std::string("no keys in ") + keys_file);
  if (std::getenv("TARNIX_START_DETAIL"))
    std::fprintf(stderr, "open %.3f ms, scheme %.3f ms, first key %.3f ms\n",
                 std::chrono::duration<double, std::milli>(t_open - t0).count(),
                 std::chrono::duration<double, std::milli>(t_scheme - t_open).count(),
                 std::chrono::duration<double, std::milli>(t1 - t_scheme).count());
  const long after_start = rss_now_and_peak_kib().first;
  if (std::getenv("TARNIX_START_DETAIL")) print_rss_by_mapping();
  (void)p.process(key_of(U'\x1b'), clock.tick());
  p.disable_saving();
  Script s;
  add_keys(s, keys);
  Latencies ignored;
  replay(p, s, clock, ignored);
  if (std::getenv("TARNIX_START_DETAIL")) {
    std::fprintf(stderr, "after the session:\n");
    print_rss_by_mapping();
  }
  std::printf("%.3f %ld %ld\n", std::chrono::duration<double, std::milli>(t1 - t0).count(), after_start,
              rss_now_and_peak_kib().second);
  return 0;
}

// The packed images the data build ships beside their sources.
constexpr const char* kPrebuiltImages[] = {"wubi86.bin",  "pinyin.bin", "pinyin-lm-sets.bin",
                                           "english.bin", "gloss.bin",  "opencc-st-characters.bin"};

// The models folder without its prebuilt images: links to the sources alone,
// as an installation that packs everything on its first start.
fs::path models_without_prebuilt(const World& w) {
  const fs::path dir = w.root / "models-sources";
  if (fs::exists(dir)) return dir;
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(w.models)) {
    const std::string name = e.path().filename().string();
    if (std::find(std::begin(kPrebuiltImages), std::end(kPrebuiltImages), name) != std::end(kPrebuiltImages)) continue;
    std::error_code ec;
    fs::create_symlink(fs::absolute(e.path()), dir / name, ec);
  }
  return dir;
}

// A shipped code table's first start takes it on its stamp and checks it
// whole on a worker ("vouched" in its verdict until then), which a short
// start may not outlive. A user's every start comes after a session that
// lived to the end of it: wait until no verdict in the cache is pending.
// The empty text, or the verdicts still pending after 60 s.
std::string wait_for_settled_verdicts(const fs::path& cache) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string pending;
  do {
    if (!pending.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pending.clear();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(cache, ec)) {
      if (e.path().extension() != ".verdict") continue;
      if (read_text(e.path()).value_or("").ends_with("\nvouched\n"))
        pending += (pending.empty() ? "" : ", ") + e.path().filename().string();
    }
  } while (!pending.empty() && std::chrono::steady_clock::now() < give_up);
  return pending.empty() ? pending : "60 s after the warm-up starts, verdicts still pending: " + pending;
}

// Arg 0: 0 Wubi, 1 Pinyin; arg 1: 1 warm (the cache filled by earlier starts
// on the same models), 0 cold (an empty cache folder: a fresh installation's
// first start); arg 2: 0 the empty user folder, 1 the warm one; arg 3: 1 the
// models as built, 0 without the prebuilt images beside the sources
// (everything packed on the first start). The warm rows with and without the
// images run side by side.
// Each round is a fresh process; its time is the probe's start_ms (open to
// the first key's answer), not the process around it, and the counters are
// medians of the rounds.
void BM_Start(benchmark::State& state) {
  if (skip_without_models(state)) return;
  const bool pinyin = state.range(0) == 1;
  const bool warm = state.range(1) == 1;
  World& w = world();
  const fs::path& user = state.range(2) == 1 ? w.user_warm : w.user_empty;
  const fs::path models = state.range(3) == 1 ? w.models : models_without_prebuilt(w);
  {
    Processor p = open_processor(w.user_warm);  // fills the cache
    (void)p.pinyin_model();
    p.disable_saving();
  }
  const fs::path keys_file = w.root / (pinyin ? "keys-pinyin.txt" : "keys-wubi.txt");
  {
    Script s;
    if (pinyin) {
      for (const auto& in : pinyin_set(kSentences)) {
        add_keys(s, in);
        add_keys(s, " ");
      }
    } else {
      s = wubi_script(300);
    }
    std::string keys = script_keys(s);
    (void)kovra::platform::write_file(keys_file, keys);
  }
  std::vector<double> ms, after, peak;
  std::string problem;
  auto probe = [&](const std::string& cache, double& t, long& a, long& pk) {
    std::string cmd = "KOVRA_CACHE_DIR='" + cache + "' TARNIX_MODELS='" + models.string() + "' /proc/" +
                      std::to_string(getpid()) + "/exe --start-probe " + (pinyin ? "pinyin" : "wubi") + " '" +
                      user.string() + "' '" + keys_file.string() + "'";
    const std::string out = probe_output(cmd, problem);
    if (std::sscanf(out.c_str(), "%lf %ld %ld", &t, &a, &pk) != 3) t = a = pk = 0;
  };
  // A cold start packs into a cache folder of its own, gone after it.
  auto cold_probe = [&](const std::string& name, double& t, long& a, long& pk) {
    const fs::path cache = w.root / name;
    fs::create_directories(cache);
    probe(cache.string(), t, a, pk);
    std::error_code ec;
    fs::remove_all(cache, ec);
  };
  // A start as the rounds make them, untimed, answers its first key rightly
  // and prints its figures.
  double t = 0;
  long a = 0, pk = 0;
  if (warm) {
    // A user's every start: an earlier start on these very models has
    // filled the cache (the images built from the sources, or the verdicts
    // on the shipped ones). Its English list and glosses are written by
    // threads that may outlive a short session: a second start finds them.
    for (int i = 0; i < 2; ++i) probe(w.cache.string(), t, a, pk);
    if (!bench_check(state, problem.empty() && pk > 0,
                     "the warm-up start: " + (problem.empty() ? "no figures" : problem)))
      return;
    const std::string pending = wait_for_settled_verdicts(w.cache);
    if (!bench_check(state, pending.empty(), pending)) return;
  } else {
    cold_probe("cold-start-check", t, a, pk);
    if (!bench_check(state, problem.empty() && pk > 0, "the cold start: " + (problem.empty() ? "no figures" : problem)))
      return;
  }
  int round = 0;
  for (auto _ : state) {
    if (warm)
      probe(w.cache.string(), t, a, pk);
    else
      cold_probe("cold-start-" + std::to_string(round++), t, a, pk);
    state.SetIterationTime(t / 1e3);
    ms.push_back(t);
    after.push_back(a / 1024.0);
    peak.push_back(pk / 1024.0);
  }
  // Every round typed its first key rightly and printed its figures.
  if (!bench_check(state, problem.empty() && std::find(peak.begin(), peak.end(), 0.0) == peak.end(),
                   "the start probe: " + (problem.empty() ? "no figures" : problem)))
    return;
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["start_ms"] = median(ms);
  state.counters["rss_after_start_MiB"] = median(after);
  state.counters["peak_rss_MiB"] = median(peak);
}
BENCHMARK(BM_Start)
    ->ArgNames({"pinyin", "warm", "user", "prebuilt"})
    ->Args({0, 1, 0, 1})
    ->Args({0, 1, 0, 0})
    ->Args({1, 1, 0, 1})
    ->Args({1, 1, 0, 0})
    ->Args({0, 1, 1, 1})
    ->Args({1, 1, 1, 1})
    ->Args({0, 0, 0, 0})
    ->Args({1, 0, 0, 0})
    ->Args({0, 0, 0, 1})
    ->Args({1, 0, 0, 1})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// ---- The fixed short script of the instruction-count guard ----

// Not inlined: callgrind counts this function and its callees alone.
extern "C" __attribute__((noinline)) std::size_t tarnix_replay_script(Processor& p, const Script& wubi,
                                                                      const Script& pinyin, bool english_part) {
  std::size_t bytes = 0;
  double now = kStart;
  auto run = [&](const Script& s) {
    for (const Step& step : s) {
      kovra::Output out = p.process(step.event, now += kKeyGap);
      for (const auto& a : out.actions)
        if (auto* c = std::get_if<kovra::ActionCommit>(&a)) bytes += c->text.size();
    }
  };
  run(wubi);
  set_scheme(p, kovra::InputScheme::Pinyin);
  run(pinyin);
  set_scheme(p, kovra::InputScheme::Wubi);
  if (english_part) {
    (void)p.toggle_mode(now += kKeyGap);
    Script english;
    add_keys(english, "th wo pe inf ");
    run(english);
  }
  return bytes;
}

namespace {

// `part` "wubi", "pinyin" or "english" replays that part alone (to see
// where instructions go); empty replays all.
int replay_once(std::string_view part) {
  if (!world().problem.empty()) {
    std::fprintf(stderr, "%s\n", world().problem.c_str());
    return 1;
  }
  // "worst" replays the worst prefixes in the Wubi part instead, "letters"
  // only their one-letter codes.
  Script wubi = part == "worst" || part == "letters" ? worst_prefix_script() : wubi_script(300);
  if (part == "letters") wubi.resize(50);
  if (part == "worst" || part == "letters") part = "wubi";
  Script pinyin;
  // Short: with learned words each Pinyin key costs tens of millions of
  // instructions, and the guard must stay quick under callgrind.
  for (const auto& in : pinyin_set(kSentences)) {
    if (pinyin.size() > 40) break;
    add_keys(pinyin, in);
    add_keys(pinyin, " ");
  }
  // TARNIX_REPLAY_LEARNED=100000 replays with 100,000 learned Pinyin words.
  const char* learned = std::getenv("TARNIX_REPLAY_LEARNED");
  Processor p = open_settled(learned && std::atol(learned) >= 100000 ? user_warm_100k() : world().user_warm);
  enable_english(p);
  set_scheme(p, kovra::InputScheme::Wubi);
  // Opening the model is the start-up's cost, measured by BM_Open, not typing.
  // Before disable_saving, which would leave the learned words unloaded.
  (void)p.pinyin_model();
  p.disable_saving();
  if (!part.empty() && part != "wubi") wubi.clear();
  if (!part.empty() && part != "pinyin") pinyin.clear();
  const bool english = part.empty() || part == "english";
  if (std::getenv("TARNIX_REPLAY_LIST")) {
    // The keys of the Wubi part with the code before each, one a line, to
    // read beside a per-key profile (callgrind --dump-after=...process).
    Processor q = open_processor(world().user_warm);
    set_scheme(q, kovra::InputScheme::Wubi);
    q.disable_saving();
    double now = kStart;
    for (const Step& step : wubi) {
      std::fprintf(stderr, "%s\n", describe_key(step.event, q.composition.code).c_str());
      (void)q.process(step.event, now += kKeyGap);
    }
  }
  std::size_t bytes = tarnix_replay_script(p, wubi, pinyin, english);
  std::printf("replayed %zu keys, %zu bytes committed\n", wubi.size() + pinyin.size() + (english ? 13 : 0), bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--replay") {
    g_cache_from_env = true;
    return replay_once(argc >= 3 ? argv[2] : "");
  }
  if (argc >= 4 && std::string_view(argv[1]) == "--rss-probe") return rss_probe(argv[2], argv[3]);
  if (argc >= 5 && std::string_view(argv[1]) == "--start-probe") return start_probe(argv[2], argv[3], argv[4]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
