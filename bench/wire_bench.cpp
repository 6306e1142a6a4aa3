// The pipe's JSON: one typing answer written and read, one key request read.
#include <benchmark/benchmark.h>

#include "ipc/wire.h"

namespace {

using namespace kovra;

ipc::Response typical_answer() {
  Panel panel;
  for (const char* t : {"你好", "你", "您好", "你们", "妮"}) panel.items.push_back(PanelItem{t, std::string("qiy")});
  panel.total = 23;
  panel.has_next = true;
  panel.gloss = GlossLine{"hello", "həˈləʊ", "基础", false};
  return ipc::RespOutput{Output{true, {ActionComposition{"wq"}, ActionShowPanel{panel}}}, ipc::Ui{}};
}

void BM_WriteAnswer(benchmark::State& state) {
  ipc::Response r = typical_answer();
  for (auto _ : state) benchmark::DoNotOptimize(ipc::response_encode(r));
}
BENCHMARK(BM_WriteAnswer);

void BM_ReadAnswer(benchmark::State& state) {
  std::string text = ipc::to_json(typical_answer());
  for (auto _ : state) benchmark::DoNotOptimize(ipc::response_decode(text));
}
BENCHMARK(BM_ReadAnswer);

void BM_ReadKeyRequest(benchmark::State& state) {
  std::string text = ipc::to_json(ipc::Request{ipc::ReqProcess{EventKey{Key::character(U'a'), Mods{}}, 1700000000.25}});
  for (auto _ : state) benchmark::DoNotOptimize(ipc::request_decode(text));
}
BENCHMARK(BM_ReadKeyRequest);

}  // namespace
