// Decoding of imported files and lower-casing of English words.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "kovra/base/text.h"

namespace {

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

void BM_DecodeUtf8(benchmark::State& state) {
  std::string in = utf8_text();
  for (auto _ : state) benchmark::DoNotOptimize(kovra::decode_text_bytes(in));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
}
BENCHMARK(BM_DecodeUtf8);

void BM_DecodeGb18030(benchmark::State& state) {
  std::string in = gbk_text();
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
  for (auto _ : state) benchmark::DoNotOptimize(kovra::decode_text_bytes(in));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
}
BENCHMARK(BM_DecodeUtf16);

void BM_Utf8LossyMostlyValid(benchmark::State& state) {
  std::string in = utf8_text();
  for (std::size_t i = 0; i < in.size(); i += 4096) in[i] = char(0xFF);
  for (auto _ : state) benchmark::DoNotOptimize(kovra::utf8_lossy(in));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
}
BENCHMARK(BM_Utf8LossyMostlyValid);

void BM_ToLowerWord(benchmark::State& state) {
  const std::string words[] = {"Hello", "INTERNATIONALIZATION", "Café", "ΟΔΥΣΣΕΥΣ", "straße"};
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(kovra::to_lower(words[i++ % 5]));
}
BENCHMARK(BM_ToLowerWord);

}  // namespace
