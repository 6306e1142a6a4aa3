// kovra-lm: packs a Pinyin word list (and optional word pairs) into pinyin-lm.bin.
//
//   kovra-lm WORDS.tsv [--costs] [--pairs PAIRS.tsv | --pair-costs PAIRS.tsv]
//            [--backoff NATS] OUT.bin
//
// WORDS.tsv: pinyin TAB text TAB count, one word reading per line; with
// --costs the third column is the word's cost in nats instead.
// PAIRS.tsv: earlier TAB later TAB count (earlier empty = start of input), or
// with --pair-costs earlier TAB later TAB cost in nats.
// Costs are negative natural logarithms of the relative frequencies, the scale
// the decoder's constants are tuned for; counted pairs use the conditional
// frequency of the later word after the earlier one. The backoff is charged on
// every word that has no pair entry after its predecessor.
// The model is written with a stamp of its bytes after it, by which its
// readers find a damaged copy (kovra-core/lexicon/formats/packed_cache.md).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "kovra/base/numbers.h"
#include "kovra/base/platform.h"
#include "kovra/lexicon/packed.h"
#include "kovra/pinyin/pinyin_lm_writer.h"

namespace {

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

std::uint16_t sixteenths(double cost) {
  double v = std::round(cost * 16.0);
  return static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
}

int usage_error() {
  std::fprintf(stderr,
               "usage: kovra-lm WORDS.tsv [--costs] [--pairs PAIRS.tsv | --pair-costs PAIRS.tsv] "
               "[--backoff NATS] OUT.bin\n");
  return 2;
}

// The code-table weight of a word given by its cost: it falls as the cost
// rises and stays positive, so rows keep the decoder's order.
std::int32_t weight_of_cost(double cost) { return std::int32_t(std::lround(1e6 * (100.0 - std::min(cost, 99.0)))); }

}  // namespace

int main(int argc, char** argv) {
  std::string words_path, pairs_path, out_path;
  double scale = 1.0, backoff = 0.0;
  bool word_costs = false, pair_costs = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--scale" && i + 1 < argc) {
      scale = kovra::parse_f64(argv[++i]).value_or(1.0);
    } else if (a == "--backoff" && i + 1 < argc) {
      auto v = kovra::parse_f64(argv[++i]);
      if (!v || *v < 0) return usage_error();
      backoff = *v;
    } else if (a == "--costs") {
      word_costs = true;
    } else if ((a == "--pairs" || a == "--pair-costs") && i + 1 < argc) {
      if (!pairs_path.empty()) return usage_error();
      pair_costs = a == "--pair-costs";
      pairs_path = argv[++i];
    } else if (words_path.empty()) {
      words_path = a;
    } else if (out_path.empty()) {
      out_path = a;
    } else {
      return usage_error();
    }
  }
  if (words_path.empty() || out_path.empty()) return usage_error();

  kovra::PinyinLmSource src;
  src.backoff = sixteenths(backoff);
  std::unordered_map<std::string, double> text_count;  // counted words
  std::unordered_map<std::string, double> text_best;   // the cheapest record of each text
  double total = 0;
  {
    std::ifstream in(words_path);
    if (!in) {
      std::fprintf(stderr, "kovra-lm: cannot read %s\n", words_path.c_str());
      return 1;
    }
    std::vector<std::pair<kovra::PinyinLmWord, double>> rows;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      auto f = split_tabs(line);
      if (f.size() < 3) continue;
      auto value = kovra::parse_f64(f[2]);
      if (!value || (word_costs ? *value < 0 : *value <= 0)) continue;
      kovra::PinyinLmWord w;
      w.pinyin = f[0];
      w.text = f[1];
      rows.emplace_back(std::move(w), *value);
      if (!word_costs) {
        total += *value;
        text_count[f[1]] += *value;
      }
    }
    double top = 0, cheapest = 1e9;
    for (auto& [w, v] : rows) {
      top = std::max(top, v);
      cheapest = std::min(cheapest, v);
    }
    for (auto& [w, v] : rows) {
      double cost = word_costs ? v : scale * -std::log(v / total);
      w.cost = sixteenths(cost);
      if (word_costs) {
        w.weight = weight_of_cost(cost);
        w.usage = static_cast<std::uint16_t>(std::lround(65535.0 * std::exp(cheapest - cost)));
      } else {
        w.weight = static_cast<std::int32_t>(std::min(v, 2147483647.0));
        w.usage = static_cast<std::uint16_t>(std::lround(std::min(65535.0, v * 65535.0 / top)));
      }
      auto [it, fresh] = text_best.try_emplace(w.text, cost);
      if (!fresh) it->second = std::min(it->second, cost);
      src.words.push_back(std::move(w));
    }
  }

  // Lookups answer the records of one Pinyin in file order and stop at their
  // limit, so the cheapest readings of a Pinyin must come first.
  std::stable_sort(src.words.begin(), src.words.end(), [](const auto& a, const auto& b) {
    return a.pinyin != b.pinyin ? a.pinyin < b.pinyin : a.cost < b.cost;
  });

  if (!pairs_path.empty()) {
    std::ifstream in(pairs_path);
    if (!in) {
      std::fprintf(stderr, "kovra-lm: cannot read %s\n", pairs_path.c_str());
      return 1;
    }
    std::unordered_map<std::string, double> earlier_total;
    std::vector<std::tuple<std::string, std::string, double>> pairs;
    std::string line;
    while (std::getline(in, line)) {
      auto f = split_tabs(line);
      if (f.size() < 3) continue;
      auto value = kovra::parse_f64(f[2]);
      if (!value || (pair_costs ? *value < 0 : *value <= 0)) continue;
      if (!f[0].empty() && !text_best.count(f[0])) continue;
      if (!text_best.count(f[1])) continue;
      earlier_total[f[0]] += *value;
      pairs.emplace_back(f[0], f[1], *value);
    }
    for (auto& [a, b, v] : pairs) {
      double cost, plain;
      if (pair_costs) {
        cost = v;
        plain = text_best[b] + backoff;
      } else {
        // Conditional frequency of the later word after the earlier one (the
        // earlier word's total taken over the pairs that start with it),
        // interpolated with the unigram frequency (weight c(a)/(c(a)+K)) so
        // that a pair never costs more than the later word alone: the pair
        // texts are narrower than the word frequencies and must only sharpen
        // them.
        const double k = 20.0;
        double ca = earlier_total[a];
        double lambda = ca / (ca + k);
        double p_uni = text_count[b] / total;
        cost = scale * -std::log(lambda * v / ca + (1 - lambda) * p_uni);
        plain = scale * -std::log(p_uni) - 0.1;
      }
      // The decoder takes the cheaper of a pair and the backed-off cost: a
      // pair that does not beat it is never used.
      double v8 = std::round(cost * 8.0);
      if (v8 > 255 || cost > plain) continue;
      src.pairs.push_back({a, b, static_cast<std::uint8_t>(std::max(0.0, v8))});
    }
  }

  auto image = kovra::build_pinyin_lm(src);
  if (!image) {
    std::fprintf(stderr, "kovra-lm: %s\n", image.error().message.c_str());
    return 1;
  }
  const std::string stamped = kovra::packed_stamp_image(std::move(*image), {});
  if (auto ec = kovra::platform::write_file(out_path, stamped)) {
    std::fprintf(stderr, "kovra-lm: cannot write %s: %s\n", out_path.c_str(), ec.message().c_str());
    return 1;
  }
  std::printf("pinyin-lm.bin: %zu words, %zu pairs, %zu bytes\n", src.words.size(), src.pairs.size(), stamped.size());
  return 0;
}
