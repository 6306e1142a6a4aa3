// Decoding of imported files and lower-casing of English words. Each gives up
// unless its call gives the text its input holds.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "kovra/base/text.h"
#include "testing/bench_check.h"

namespace {

using kovra::testing::bench_check;

constexpr std::size_t kSize = 1 << 20;

// GB2312 Han area with ASCII spaces and line ends, as an exported word list.
std::string gbk_text() {
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < kSize) {
    for (int i = 0; i < 4; ++i) {
      s.push_back(char(0xB0 + rng() % 0x48));
      s.push_back(char(0xA1 + rng() % 0x5E));
    }
    s += rng() % 4 == 0 ? "\r\n" : " ";
  }
  return s;
}

std::string utf8_text() {
  auto decoded = kovra::decode_text_bytes(gbk_text());
  return decoded ? decoded->text : std::string();
}

// The decoding must give `wanted` (a text told by its first characters when
// it does not), from GB18030 or not as `gb18030` says.
bool check_decoded(benchmark::State& state, std::string_view in, const std::string& wanted, bool gb18030) {
  const auto got = kovra::decode_text_bytes(in);
  auto start = [](std::string_view t) { return std::string(t.substr(0, 24)); };
  return bench_check(state, got && got->text == wanted && got->from_gb18030 == gb18030,
                     !got ? "not decoded"
                          : "decoded " + std::to_string(got->text.size()) + " bytes from \"" + start(got->text) +
                                "\" (GB18030: " + (got->from_gb18030 ? "yes" : "no") + "), wanted " +
                                std::to_string(wanted.size()) + " from \"" + start(wanted) + "\"");
}

void BM_DecodeUtf8(benchmark::State& state) {
  std::string in = utf8_text();
  if (!check_decoded(state, in, in, false)) return;
  for (auto _ : state) benchmark::DoNotOptimize(kovra::decode_text_bytes(in));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
}
BENCHMARK(BM_DecodeUtf8);

void BM_DecodeGb18030(benchmark::State& state) {
  std::string in = gbk_text();
  // Every two bytes of the Han area are one character, the rest ASCII.
  const auto got = kovra::decode_text_bytes(in);
  std::size_t ascii = 0;
  for (char c : in) ascii += static_cast<unsigned char>(c) < 0x80;
  const std::size_t wanted = ascii + (in.size() - ascii) / 2;
  const std::size_t chars = got ? kovra::char_count(got->text) : 0;
  if (!bench_check(state, got && got->from_gb18030 && chars == wanted,
                   "GB18030 decoded to " + std::to_string(chars) + " characters, wanted " + std::to_string(wanted)))
    return;
  for (auto _ : state) benchmark::DoNotOptimize(kovra::decode_text_bytes(in));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
}
BENCHMARK(BM_DecodeGb18030);

void BM_DecodeUtf16(benchmark::State& state) {
  std::u16string units = kovra::utf8_to_utf16(utf8_text());
  std::string in = "\xFF\xFE";
  for (char16_t u : units) {
    in.push_back(char(u & 0xFF));
    in.push_back(char(u >> 8));
  }
  if (!check_decoded(state, in, utf8_text(), false)) return;
  for (auto _ : state) benchmark::DoNotOptimize(kovra::decode_text_bytes(in));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
}
BENCHMARK(BM_DecodeUtf16);

void BM_Utf8LossyMostlyValid(benchmark::State& state) {
  const std::string valid = utf8_text();
  std::string in = valid;
  for (std::size_t i = 0; i < in.size(); i += 4096) in[i] = char(0xFF);
  // A character a 0xFF landed in becomes one U+FFFD for the 0xFF, one for its
  // bytes before it (a cut sequence) and one for each of its bytes after it
  // (lone continuation bytes).
  std::string wanted;
  for (std::size_t at = 0, next; at < valid.size(); at = next) {
    next = at;
    (void)kovra::utf8_next(valid, next);
    const std::size_t hit = (at + 4095) / 4096 * 4096;
    if (hit >= next) {
      wanted.append(valid, at, next - at);
      continue;
    }
    const std::size_t fffd = (hit > at ? 1 : 0) + 1 + (next - hit - 1);
    for (std::size_t k = 0; k < fffd; ++k) wanted += "\xEF\xBF\xBD";
  }
  const std::string got = kovra::utf8_lossy(in);
  auto replaced = [](std::string_view t) {
    std::size_t n = 0;
    for (std::size_t at = t.find("\xEF\xBF\xBD"); at != std::string_view::npos; at = t.find("\xEF\xBF\xBD", at + 3))
      ++n;
    return std::to_string(n);
  };
  if (!bench_check(state, got == wanted,
                   "utf8_lossy gave " + std::to_string(got.size()) + " bytes with " + replaced(got) +
                       " U+FFFD, wanted " + std::to_string(wanted.size()) + " with " + replaced(wanted)))
    return;
  for (auto _ : state) benchmark::DoNotOptimize(kovra::utf8_lossy(in));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
}
BENCHMARK(BM_Utf8LossyMostlyValid);

void BM_ToLowerWord(benchmark::State& state) {
  const std::string words[] = {"Hello", "INTERNATIONALIZATION", "Café", "ΟΔΥΣΣΕΥΣ", "straße"};
  const std::string lower[] = {"hello", "internationalization", "café", "οδυσσευς", "straße"};
  for (int k = 0; k < 5; ++k)
    if (!kovra::testing::bench_check_eq(state, "to_lower(" + words[k] + ")", kovra::to_lower(words[k]), lower[k]))
      return;
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(kovra::to_lower(words[i++ % 5]));
}
BENCHMARK(BM_ToLowerWord);

}  // namespace
