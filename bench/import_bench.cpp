// Import readers and document extraction on inputs of realistic size. Each
// gives up unless its reader finds the rows or the text its input holds.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <variant>

#include "kovra/base/text.h"
#include "kovra/lexicon/dictimport.h"
#include "kovra/lexicon/discovery.h"
#include "testing/bench_check.h"

namespace {

using kovra::testing::bench_check;

// Two-to-four-character words from a small alphabet of common characters;
// the same word comes back now and then, as in a list merged from several.
std::string han_word(std::size_t i) {
  // han_word reads i as base-20 digits into this table. For example, i = 1 gives length 3 and
  // digits 1, 0, 0, so the word is 国中中.
  static const char32_t kChars[] = {U'中', U'国', U'人', U'民', U'大', U'学', U'生', U'活', U'工', U'作',
                                    U'天', U'地', U'日', U'月', U'山', U'水', U'风', U'云', U'花', U'草'};
  std::string w;
  // The length comes from i before the loop divides it. Words therefore repeat: i = 0 and i = 1200
  // both give 中中.
  std::size_t len = 2 + i % 3;
  for (std::size_t k = 0; k < len; ++k) {
    kovra::utf8_append(w, kChars[i % 20]);
    i /= 20;
  }
  return w;
}

void BM_PlainWordList(benchmark::State& state) {
  std::string text;
  // The check expects the parsed list to hold each word once, so only distinct words are counted
  // here.
  std::unordered_set<std::string> distinct;
  for (std::size_t i = 0; i < 100000; ++i) {
    text += han_word(i) + "\n";
    distinct.insert(han_word(i));
  }
  const auto parsed = kovra::dictimport_parse_word_list("words.txt", text);
  const auto* list = std::get_if<kovra::ParsedWordList>(&parsed);
  // The reason reads no word of a list that may have none.
  const std::string first = list && !list->words.empty() ? list->words.front() : "none";
  // The list must also keep first-seen order, so its first word is han_word(0).
  if (!bench_check(
          state, list && list->words.size() == distinct.size() && first == han_word(0),
          "words.txt: " +
              (list ? std::to_string(list->words.size()) + " words from " + first : std::string("no word list")) +
              ", wanted " + std::to_string(distinct.size()) + " from " + han_word(0)))
    return;
  for (auto _ : state) benchmark::DoNotOptimize(kovra::dictimport_parse_word_list("words.txt", text));
  // Reporting the input size per iteration lets the benchmark show throughput next to time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainWordList)->Unit(benchmark::kMillisecond);

void BM_CodeTable(benchmark::State& state) {
  std::string text;
  for (std::size_t i = 0; i < 100000; ++i) {
    // The code letter is 'a' + i % 25, so codes run from abcd to ybcd. Rows keep repeated words,
    // unlike the plain list.
    text += han_word(i) + " " + std::string(1, char('a' + i % 25)) + "bcd\n";
  }
  const auto parsed = kovra::dictimport_parse_code_table("table.txt", text);
  const auto* table = std::get_if<kovra::CodeTableRows>(&parsed);
  // 99999 % 25 = 24, so the last row's code starts with 'y'.
  const kovra::CodeTableRow last{"ybcd", han_word(99999)};
  const kovra::CodeTableRow* got = table && !table->rows.empty() ? &table->rows.back() : nullptr;
  // A skipped count of zero means every line was read as a code and a word, so all 100000 rows
  // must come back in order.
  if (!bench_check(state, table && table->rows.size() == 100000 && table->skipped == 0 && got && *got == last,
                   "table.txt: " +
                       (table ? std::to_string(table->rows.size()) + " rows, " + std::to_string(table->skipped) +
                                    " skipped, the last " + (got ? got->code + " " + got->word : std::string("none"))
                              : std::string("no rows")) +
                       "; wanted 100000 rows, the last ybcd " + last.word))
    return;
  for (auto _ : state) benchmark::DoNotOptimize(kovra::dictimport_parse_code_table("table.txt", text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CodeTable)->Unit(benchmark::kMillisecond);

void BM_HtmlText(benchmark::State& state) {
  // The script holds a '<p>' inside a string. If the script were not removed, that tag would leave
  // "var x" and a '<' in the text.
  std::string html = "<html><head><title>t</title><script>var x = '<p>';</script></head><body>";
  while (html.size() < (1u << 20)) {
    // Each word comes from the current size, so the words vary. The &amp; entity must come out as
    // "&" for the check to match.
    html += "<div class=\"c\"><p>" + han_word(html.size()) + "，这是一段正文&nbsp;text &amp; more。</p></div>\n";
  }
  // The body's text stays, the script and the markup go.
  const std::string text = kovra::discovery_html_text(html);
  if (!bench_check(state,
                   text.find("这是一段正文") != std::string::npos && text.find("text & more。") != std::string::npos &&
                       text.find("var x") == std::string::npos && text.find('<') == std::string::npos,
                   "the HTML's first line of text is \"" + text.substr(0, text.find('\n')) + "\""))
    return;
  for (auto _ : state) benchmark::DoNotOptimize(kovra::discovery_html_text(html));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_HtmlText)->Unit(benchmark::kMillisecond);

}  // namespace
