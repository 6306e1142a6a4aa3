// Import readers and document extraction on inputs of realistic size.
#include <benchmark/benchmark.h>

#include <string>

#include "kovra/base/text.h"
#include "kovra/lexicon/dictimport.h"
#include "kovra/lexicon/discovery.h"

namespace {

// Distinct two-to-four-character words from a small alphabet of common characters.
std::string han_word(std::size_t i) {
  static const char32_t kChars[] = {U'中', U'国', U'人', U'民', U'大', U'学', U'生', U'活', U'工', U'作',
                                    U'天', U'地', U'日', U'月', U'山', U'水', U'风', U'云', U'花', U'草'};
  std::string w;
  std::size_t len = 2 + i % 3;
  for (std::size_t k = 0; k < len; ++k) {
    kovra::utf8_append(w, kChars[i % 20]);
    i /= 20;
  }
  return w;
}

void BM_PlainWordList(benchmark::State& state) {
  std::string text;
  for (std::size_t i = 0; i < 100000; ++i) text += han_word(i) + "\n";
  for (auto _ : state) benchmark::DoNotOptimize(kovra::dictimport_parse_word_list("words.txt", text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainWordList)->Unit(benchmark::kMillisecond);

void BM_CodeTable(benchmark::State& state) {
  std::string text;
  for (std::size_t i = 0; i < 100000; ++i) {
    text += han_word(i) + " " + std::string(1, char('a' + i % 25)) + "bcd\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(kovra::dictimport_parse_code_table("table.txt", text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CodeTable)->Unit(benchmark::kMillisecond);

void BM_HtmlText(benchmark::State& state) {
  std::string html = "<html><head><title>t</title><script>var x = '<p>';</script></head><body>";
  while (html.size() < (1u << 20)) {
    html += "<div class=\"c\"><p>" + han_word(html.size()) + "，这是一段正文&nbsp;text &amp; more。</p></div>\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(kovra::discovery_html_text(html));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_HtmlText)->Unit(benchmark::kMillisecond);

}  // namespace
