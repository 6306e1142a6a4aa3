// The pipe's JSON: one typing answer written and read, one key request read.
// Each gives up unless what it writes reads back as the record it wrote, and
// what it reads is the record that was written.
#include <benchmark/benchmark.h>

#include <string>

#include "ipc/wire.h"
#include "testing/bench_check.h"

namespace {

using namespace kovra;
using kovra::testing::bench_check;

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
  // A frame: the payload's length in four bytes, then the answer.
  const std::string frame = ipc::response_encode(r);
  const auto back = ipc::response_decode(std::string_view(frame).substr(frame.size() < 4 ? 0 : 4));
  if (!bench_check(state, frame.size() > 4 && back && *back == r,
                   "the written answer reads back " +
                       (back ? "as another record: " + ipc::to_json(*back) : "as an error: " + back.error().message)))
    return;
  for (auto _ : state) benchmark::DoNotOptimize(ipc::response_encode(r));
}
BENCHMARK(BM_WriteAnswer);

void BM_ReadAnswer(benchmark::State& state) {
  std::string text = ipc::to_json(typical_answer());
  const auto read = ipc::response_decode(text);
  if (!bench_check(state, read && *read == typical_answer(),
                   "the answer reads " +
                       (read ? "as another record: " + ipc::to_json(*read) : "as an error: " + read.error().message)))
    return;
  for (auto _ : state) benchmark::DoNotOptimize(ipc::response_decode(text));
}
BENCHMARK(BM_ReadAnswer);

void BM_ReadKeyRequest(benchmark::State& state) {
  const ipc::Request request{ipc::ReqProcess{EventKey{Key::character(U'a'), Mods{}}, 1700000000.25}};
  std::string text = ipc::to_json(request);
  const auto read = ipc::request_decode(text);
  if (!bench_check(state, read && *read == request,
                   "the key request reads " +
                       (read ? "as another record: " + ipc::to_json(*read) : "as an error: " + read.error().message)))
    return;
  for (auto _ : state) benchmark::DoNotOptimize(ipc::request_decode(text));
}
BENCHMARK(BM_ReadKeyRequest);

}  // namespace
