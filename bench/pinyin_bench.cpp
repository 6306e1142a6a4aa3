// Pinyin decoder and model opening on a synthetic model of about 90k words
// (single characters, and two- to four-syllable words drawn from the real
// syllable inventory) with 300k word pairs. Each benchmark gives up unless
// what it times opens the model or decodes the whole input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/base/text.h"
#include "kovra/lexicon/packed.h"
#include "kovra/pinyin/pinyin_lm.h"
#include "kovra/pinyin/pinyin_lm_writer.h"
#include "testing/bench_check.h"
#include "testing/scratch.h"

namespace {

using kovra::testing::bench_check;

const char* const kSyllables[] = {
    "a",     "ai",    "an",    "ang",   "ao",     "ba",    "bai",    "ban",    "bang",  "bao",   "bei",   "ben",
    "beng",  "bi",    "bian",  "biao",  "bie",    "bin",   "bing",   "bo",     "bu",    "ca",    "cai",   "can",
    "cang",  "cao",   "ce",    "cen",   "ceng",   "cha",   "chai",   "chan",   "chang", "chao",  "che",   "chen",
    "cheng", "chi",   "chong", "chou",  "chu",    "chuai", "chuan",  "chuang", "chui",  "chun",  "chuo",  "ci",
    "cong",  "cou",   "cu",    "cuan",  "cui",    "cun",   "cuo",    "da",     "dai",   "dan",   "dang",  "dao",
    "de",    "deng",  "di",    "dian",  "diao",   "die",   "ding",   "diu",    "dong",  "dou",   "du",    "duan",
    "dui",   "dun",   "duo",   "e",     "en",     "er",    "fa",     "fan",    "fang",  "fei",   "fen",   "feng",
    "fo",    "fou",   "fu",    "ga",    "gai",    "gan",   "gang",   "gao",    "ge",    "gei",   "gen",   "geng",
    "gong",  "gou",   "gu",    "gua",   "guai",   "guan",  "guang",  "gui",    "gun",   "guo",   "ha",    "hai",
    "han",   "hang",  "hao",   "he",    "hei",    "hen",   "heng",   "hong",   "hou",   "hu",    "hua",   "huai",
    "huan",  "huang", "hui",   "hun",   "huo",    "ji",    "jia",    "jian",   "jiang", "jiao",  "jie",   "jin",
    "jing",  "jiong", "jiu",   "ju",    "juan",   "jue",   "jun",    "ka",     "kai",   "kan",   "kang",  "kao",
    "ke",    "ken",   "keng",  "kong",  "kou",    "ku",    "kua",    "kuai",   "kuan",  "kuang", "kui",   "kun",
    "kuo",   "la",    "lai",   "lan",   "lang",   "lao",   "le",     "lei",    "leng",  "li",    "lia",   "lian",
    "liang", "liao",  "lie",   "lin",   "ling",   "liu",   "long",   "lou",    "lu",    "lv",    "luan",  "lue",
    "lun",   "luo",   "ma",    "mai",   "man",    "mang",  "mao",    "me",     "mei",   "men",   "meng",  "mi",
    "mian",  "miao",  "mie",   "min",   "ming",   "miu",   "mo",     "mou",    "mu",    "na",    "nai",   "nan",
    "nang",  "nao",   "ne",    "nei",   "nen",    "neng",  "ni",     "nian",   "niang", "niao",  "nie",   "nin",
    "ning",  "niu",   "nong",  "nu",    "nv",     "nuan",  "nue",    "nuo",    "o",     "ou",    "pa",    "pai",
    "pan",   "pang",  "pao",   "pei",   "pen",    "peng",  "pi",     "pian",   "piao",  "pie",   "pin",   "ping",
    "po",    "pou",   "pu",    "qi",    "qia",    "qian",  "qiang",  "qiao",   "qie",   "qin",   "qing",  "qiong",
    "qiu",   "qu",    "quan",  "que",   "qun",    "ran",   "rang",   "rao",    "re",    "ren",   "reng",  "ri",
    "rong",  "rou",   "ru",    "ruan",  "rui",    "run",   "ruo",    "sa",     "sai",   "san",   "sang",  "sao",
    "se",    "sen",   "seng",  "sha",   "shai",   "shan",  "shang",  "shao",   "she",   "shei",  "shen",  "sheng",
    "shi",   "shou",  "shu",   "shua",  "shuai",  "shuan", "shuang", "shui",   "shun",  "shuo",  "si",    "song",
    "sou",   "su",    "suan",  "sui",   "sun",    "suo",   "ta",     "tai",    "tan",   "tang",  "tao",   "te",
    "teng",  "ti",    "tian",  "tiao",  "tie",    "ting",  "tong",   "tou",    "tu",    "tuan",  "tui",   "tun",
    "tuo",   "wa",    "wai",   "wan",   "wang",   "wei",   "wen",    "weng",   "wo",    "wu",    "xi",    "xia",
    "xian",  "xiang", "xiao",  "xie",   "xin",    "xing",  "xiong",  "xiu",    "xu",    "xuan",  "xue",   "xun",
    "ya",    "yan",   "yang",  "yao",   "ye",     "yi",    "yin",    "ying",   "yo",    "yong",  "you",   "yu",
    "yuan",  "yue",   "yun",   "za",    "zai",    "zan",   "zang",   "zao",    "ze",    "zei",   "zen",   "zeng",
    "zha",   "zhai",  "zhan",  "zhang", "zhao",   "zhe",   "zhei",   "zhen",   "zheng", "zhi",   "zhong", "zhou",
    "zhu",   "zhua",  "zhuai", "zhuan", "zhuang", "zhui",  "zhun",   "zhuo",   "zi",    "zong",  "zou",   "zu",
    "zuan",  "zui",   "zun",   "zuo"};
constexpr std::size_t kSyl = std::size(kSyllables);

struct Synthetic {
  std::filesystem::path path;           // none when the model was not built
  std::string problem;                  // why not
  std::vector<std::vector<int>> words;  // syllable indices of the multi-syllable words
  std::size_t records = 0;
};

const Synthetic& synthetic() {
  static Synthetic s = [] {
    Synthetic out;
    std::mt19937 rng(20261214);
    kovra::PinyinLmSource src;
    src.backoff = 80;
    char32_t next_han = 0x4E00;
    auto han_text = [&](int chars) {
      std::string t;
      for (int i = 0; i < chars; ++i) {
        kovra::utf8_append(t, next_han);
        next_han = next_han >= 0x9FA5 ? 0x4E00 : next_han + 1;
      }
      return t;
    };
    // About 20 characters per syllable.
    for (std::size_t i = 0; i < kSyl; ++i)
      for (int k = 0; k < 20; ++k)
        src.words.push_back({kSyllables[i], han_text(1), std::uint16_t(24 + k * 6 + rng() % 8), 100, 0, 0});
    // Multi-syllable words.
    std::uniform_int_distribution<int> syl(0, int(kSyl) - 1), len(2, 4);
    for (int w = 0; w < 80000; ++w) {
      int n = len(rng);
      std::vector<int> idx;
      std::string py;
      for (int k = 0; k < n; ++k) {
        idx.push_back(syl(rng));
        if (k) py += '\'';
        py += kSyllables[idx.back()];
      }
      // Texts of 2-4 characters; the repeats make same-text records and ids shared.
      std::string text = han_text(n);
      src.words.push_back({py, text, std::uint16_t(40 + rng() % 120), 50, 0, 0});
      out.words.push_back(std::move(idx));
    }
    out.records = src.words.size();
    std::vector<std::string> texts;
    for (const auto& w : src.words) texts.push_back(w.text);
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    std::uniform_int_distribution<std::size_t> pick(0, texts.size() - 1);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (int k = 0; k < 300000; ++k) pairs.emplace_back(pick(rng), pick(rng));
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    for (auto [a, b] : pairs) src.pairs.push_back({texts[a], texts[b], std::uint8_t(rng() % 40)});
    auto img = kovra::build_pinyin_lm(src);
    if (!img) {
      out.problem = "the synthetic model was not built: " + img.error().message;
      return out;
    }
    static const kovra::testing::ScratchFolder folder("pinyin-bench");
    out.path = folder.file("pinyin-lm.bin", *img);
    return out;
  }();
  return s;
}

// Letters of about `syllables` syllables, from words of the model.
std::string sentence_letters(std::size_t syllables) {
  const auto& s = synthetic();
  std::mt19937 rng(7);
  std::string out;
  std::size_t n = 0;
  while (n < syllables) {
    const auto& w = s.words[rng() % s.words.size()];
    for (int i : w) {
      if (n == syllables) break;
      out += kSyllables[i];
      ++n;
    }
  }
  return out;
}

// The synthetic model, opened once; none, the benchmark given up, when it
// was not built or does not open.
kovra::PinyinLm* model(benchmark::State& state) {
  static std::optional<kovra::PinyinLm> lm = kovra::PinyinLm::open(synthetic().path);
  const std::string& problem = synthetic().problem;
  bench_check(state, lm.has_value(), problem.empty() ? "the synthetic model does not open" : problem);
  return lm ? &*lm : nullptr;
}

// The first choice for `letters` must cover them all (a sentence, not its
// beginning); `wanted_start`, when given, is how its text must begin.
bool check_decode(benchmark::State& state, kovra::PinyinLm& lm, std::string_view letters,
                  std::string_view wanted_start = {}) {
  const auto out = lm.decode(letters, 0, "", true, 120);
  const std::string text = out.empty() ? "(none)" : out.front().text;
  const bool whole = !out.empty() && out.front().consumed == letters.size() && !out.front().text.empty();
  return bench_check(state, whole && text.starts_with(wanted_start),
                     "decode " + std::string(letters) + ": first choice " + text + " covering " +
                         std::to_string(out.empty() ? 0 : out.front().consumed) + " of " +
                         std::to_string(letters.size()) + " letters" +
                         (wanted_start.empty() ? std::string() : ", wanted " + std::string(wanted_start) + "…"));
}

void BM_OpenModel(benchmark::State& state) {
  const auto& s = synthetic();
  if (!bench_check(state, s.problem.empty(), s.problem)) return;
  const auto opened = kovra::PinyinLm::open(s.path);
  if (!bench_check(state, opened && opened->record_count() == s.records,
                   "the model opened with " + std::to_string(opened ? opened->record_count() : 0) + " of " +
                       std::to_string(s.records) + " records"))
    return;
  for (auto _ : state) {
    auto lm = kovra::PinyinLm::open(s.path);
    benchmark::DoNotOptimize(lm);
  }
  state.counters["records"] = double(s.records);
  state.counters["bytes"] = double(std::filesystem::file_size(s.path));
}
BENCHMARK(BM_OpenModel)->Unit(benchmark::kMillisecond);

// Typing a 25-syllable sentence letter by letter: the latency of each key,
// with the caches warm from the letters before it (as while typing).
void BM_TypeSentenceLetterByLetter(benchmark::State& state) {
  kovra::PinyinLm* lm = model(state);
  if (!lm) return;
  const std::string letters = sentence_letters(25);
  lm->clear_caches();
  if (!check_decode(state, *lm, letters)) return;
  std::vector<double> per_key;
  for (auto _ : state) {
    lm->clear_caches();
    for (std::size_t i = 1; i <= letters.size(); ++i) {
      auto t0 = std::chrono::steady_clock::now();
      auto out = lm->decode(std::string_view(letters).substr(0, i), 0, "", true, 120);
      auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(out);
      per_key.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
  }
  std::sort(per_key.begin(), per_key.end());
  state.counters["letters"] = double(letters.size());
  state.counters["p50_ms"] = per_key[per_key.size() / 2];
  state.counters["p99_ms"] = per_key[std::min(per_key.size() - 1, per_key.size() * 99 / 100)];
  state.counters["max_ms"] = per_key.back();
}
BENCHMARK(BM_TypeSentenceLetterByLetter)->Unit(benchmark::kMillisecond)->Iterations(20);

// One more letter at a given input length, caches warm.
void BM_DecodeByLength(benchmark::State& state) {
  kovra::PinyinLm* lm = model(state);
  if (!lm) return;
  std::string letters = sentence_letters(40).substr(0, std::size_t(state.range(0)));
  lm->clear_caches();
  for (std::size_t i = 1; i <= letters.size(); ++i)
    (void)lm->decode(std::string_view(letters).substr(0, i), 0, "", true, 120);
  if (!check_decode(state, *lm, letters)) return;
  for (auto _ : state) {
    auto out = lm->decode(letters, 0, "", true, 120);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DecodeByLength)->Arg(10)->Arg(20)->Arg(40)->Arg(60)->Arg(80)->Unit(benchmark::kMicrosecond);

// The same with no warm caches at all (the first key after the model is installed).
void BM_DecodeCold(benchmark::State& state) {
  kovra::PinyinLm* lm = model(state);
  if (!lm) return;
  std::string letters = sentence_letters(25);
  lm->clear_caches();
  if (!check_decode(state, *lm, letters)) return;
  for (auto _ : state) {
    lm->clear_caches();
    auto out = lm->decode(letters, 0, "", true, 120);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DecodeCold)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A built model, when TARNIX_PINYIN_MODEL names one: opening it, and typing
// a long everyday sentence into it letter by letter.
void BM_OpenGivenModel(benchmark::State& state) {
  auto env = kovra::platform::env_get("TARNIX_PINYIN_MODEL");
  if (env.state != kovra::platform::EnvState::Set) {
    state.SkipWithError("TARNIX_PINYIN_MODEL is not set");
    return;
  }
  const auto opened = kovra::PinyinLm::open(env.raw);
  if (!bench_check(state, opened && opened->record_count() > 0,
                   opened ? "the model opened with no record" : "the model does not open"))
    return;
  for (auto _ : state) {
    auto lm = kovra::PinyinLm::open(env.raw);
    benchmark::DoNotOptimize(lm);
  }
}
BENCHMARK(BM_OpenGivenModel)->Unit(benchmark::kMillisecond);

// The model's verdict in the cache folder `cache`: the one file there keyed
// to the model's kind (its shipped sets have a verdict of their own); none
// when there is none.
std::optional<std::filesystem::path> model_verdict(const std::filesystem::path& cache) {
  for (const std::string& name : kovra::testing::file_names(cache)) {
    const std::filesystem::path p = cache / kovra::platform::path_from_utf8(name);
    if (name.ends_with(".verdict") && kovra::testing::read_or_missing(p).starts_with("shipped1|model|")) return p;
  }
  return std::nullopt;
}

// The first open of a version of the built model: a cache folder with no
// verdict, so that the model is checked whole against its stamp (and its
// shipped sets against the model) as at the first start after an update.
void BM_OpenGivenModelFirstTime(benchmark::State& state) {
  auto env = kovra::platform::env_get("TARNIX_PINYIN_MODEL");
  if (env.state != kovra::platform::EnvState::Set) {
    state.SkipWithError("TARNIX_PINYIN_MODEL is not set");
    return;
  }
  // Without a stamp the first open skips the hash of every byte, and the
  // figure would be that of a model the data build never ships.
  const std::optional<kovra::PackedImage> file = kovra::PackedImage::map_file(env.raw);
  if (!bench_check(state, file && kovra::packed_read_stamp(file->bytes()), "the model carries no stamp")) return;
  kovra::testing::ScratchFolder scratch("bench-first-open");
  {
    // Once, before the timed opens: in a folder with no verdict the open
    // must check the model whole and remember so, and a second open there
    // take it on that verdict (a whole check would write the verdict anew).
    const std::filesystem::path cache = scratch / "checked";
    kovra::testing::ScopedEnv cache_env("KOVRA_CACHE_DIR", kovra::platform::path_to_utf8(cache));
    if (!bench_check(state, !model_verdict(cache), "the fresh cache folder already holds the model's verdict")) return;
    const auto first = kovra::PinyinLm::open(env.raw);
    if (!bench_check(state, first && first->record_count() > 0,
                     first ? "the model opened with no record" : "the model does not open"))
      return;
    const std::optional<std::filesystem::path> verdict = model_verdict(cache);
    // The verdict's key line, then what it says.
    const std::string text = verdict ? kovra::testing::read_or_missing(*verdict) : "";
    const std::string said = text.substr(text.find('\n') + 1);
    if (!bench_check(state, verdict && said == "taken\n",
                     verdict ? "the model's verdict after its first open says " + said.substr(0, said.find('\n'))
                             : "the first open left no verdict in " + kovra::platform::path_to_utf8(cache)))
      return;
    const auto written = kovra::platform::file_identity(*verdict);
    const auto second = kovra::PinyinLm::open(env.raw);
    if (!bench_check(state, second && second->record_count() == first->record_count(),
                     "a second open, on the verdict, does not open the model"))
      return;
    if (!bench_check(state, written && kovra::platform::file_identity(*verdict) == written,
                     "a second open wrote the verdict again instead of reading it"))
      return;
  }
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kovra::testing::ScopedEnv cache("KOVRA_CACHE_DIR", kovra::platform::path_to_utf8(scratch / std::to_string(++n)));
    state.ResumeTiming();
    auto lm = kovra::PinyinLm::open(env.raw);
    benchmark::DoNotOptimize(lm);
    state.PauseTiming();
    lm.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenGivenModelFirstTime)->Unit(benchmark::kMillisecond);

void BM_TypeIntoGivenModel(benchmark::State& state) {
  auto env = kovra::platform::env_get("TARNIX_PINYIN_MODEL");
  std::optional<kovra::PinyinLm> lm;
  if (env.state == kovra::platform::EnvState::Set) lm = kovra::PinyinLm::open(env.raw);
  if (!lm) {
    state.SkipWithError("TARNIX_PINYIN_MODEL is not set or does not open");
    return;
  }
  // 25 syllables, 65 letters.
  const std::string letters = "jintiantianqizhenhaowomenyiqiququgongyuanwanbahaobuhaoranhouzaiquchifan";
  lm->clear_caches();
  if (!check_decode(state, *lm, letters, "今天天气真好")) return;
  std::vector<double> per_key;
  for (auto _ : state) {
    lm->clear_caches();
    for (std::size_t i = 1; i <= letters.size(); ++i) {
      auto t0 = std::chrono::steady_clock::now();
      auto out = lm->decode(std::string_view(letters).substr(0, i), 0, "", true, 120);
      auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(out);
      per_key.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
  }
  std::sort(per_key.begin(), per_key.end());
  state.counters["letters"] = double(letters.size());
  state.counters["p50_ms"] = per_key[per_key.size() / 2];
  state.counters["p99_ms"] = per_key[std::min(per_key.size() - 1, per_key.size() * 99 / 100)];
  state.counters["max_ms"] = per_key.back();
}
BENCHMARK(BM_TypeIntoGivenModel)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
