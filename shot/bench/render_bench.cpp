// The overlay is repainted whole on every mouse move: a full frame of a
// 1920 x 1080 virtual screen must stay well inside a display refresh.
// Text is measured with fixed metrics and not drawn (GDI's share is left out).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "fake_platform.h"
#include "shot/view/state.h"

namespace shot {
namespace {

std::unique_ptr<ShotState> make_scene(testing::FakePlatform::Shared& shared) {
  constexpr int kW = 1920, kH = 1080;
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(kW) * kH);
  std::uint32_t seed = 12345;
  for (auto& p : frame) {
    seed = seed * 1664525u + 1013904223u;
    p = seed >> 8;
  }
  setenv("APPDATA", "", 1);
  auto s = ShotState::create(0, 0, kW, kH, std::move(frame), true, std::make_unique<testing::FakePlatform>(shared));
  s->selection = R{300, 200, 1500, 850};
  s->selection_done = true;
  s->tool = SlotKind::Arrow;
  s->layout_toolbar();
  for (std::size_t i = 0; i < s->slots.size(); ++i)
    if (s->slots[i].kind == SlotKind::Ocr) s->hover_slot = i;
  s->annotations = {
      {Annotation::Rect{{330, 250}, {700, 400}}, 0xFF3B30, 4},
      {Annotation::Ellipse{{800, 300}, {1100, 500}}, 0x007AFF, 2},
      {Annotation::Arrow{{1200, 700}, {1400, 300}}, 0x34C759, 7},
      {Annotation::Pen{{{400, 600}, {450, 560}, {500, 620}, {560, 580}}}, 0xFFCC00, 4},
      {Annotation::Text{"标注文字", {900, 240}}, 0xFF3B30, 4},
      {Annotation::Mosaic{{{700, 700}, {760, 710}, {820, 705}}}, 0xFF3B30, 4},
  };
  s->selected = 0;
  return s;
}

void BM_RenderSelectionWithToolbar(benchmark::State& st) {
  testing::FakePlatform::Shared shared;
  auto s = make_scene(shared);
  s->render();  // the dimmed cache is filled once per overlay
  for (auto _ : st) {
    shared.texts.clear();
    s->render();
    benchmark::DoNotOptimize(s->canvas[0]);
  }
}
BENCHMARK(BM_RenderSelectionWithToolbar)->Unit(benchmark::kMillisecond);

void BM_RenderWithPopup(benchmark::State& st) {
  testing::FakePlatform::Shared shared;
  auto s = make_scene(shared);
  s->popup_open = true;
  s->render();
  for (auto _ : st) {
    shared.texts.clear();
    s->render();
    benchmark::DoNotOptimize(s->canvas[0]);
  }
}
BENCHMARK(BM_RenderWithPopup)->Unit(benchmark::kMillisecond);

void BM_FirstFrameWithSelection(benchmark::State& st) {
  testing::FakePlatform::Shared shared;
  auto s = make_scene(shared);
  for (auto _ : st) {
    s->dimmed.clear();  // includes computing the dimmed copy
    shared.texts.clear();
    s->render();
    benchmark::DoNotOptimize(s->canvas[0]);
  }
}
BENCHMARK(BM_FirstFrameWithSelection)->Unit(benchmark::kMillisecond);

void BM_RenderBeforeSelection(benchmark::State& st) {
  testing::FakePlatform::Shared shared;
  auto s = make_scene(shared);
  s->selection.reset();
  s->selection_done = false;
  for (auto _ : st) {
    shared.texts.clear();
    s->render();
    benchmark::DoNotOptimize(s->canvas[0]);
  }
}
BENCHMARK(BM_RenderBeforeSelection)->Unit(benchmark::kMillisecond);

void BM_Panel(benchmark::State& st) {
  std::vector<std::uint32_t> px(1920 * 1080, 0x808080);
  const Canvas c = Canvas::over(px.data(), 1920, 1080);
  for (auto _ : st) {
    for (int n = 8; n >= 1; --n)
      fill_round_rect(c, R{100 - n, 100 - n + 2, 510 + n, 138 + n + 2}, 6.0f + n, 0, (1.0f - n / 9.0f) * 0.035f);
    fill_round_rect(c, R{100, 100, 510, 138}, 6.0f, 0xFFFFFF, 1.0f);
    benchmark::DoNotOptimize(px[0]);
  }
}
BENCHMARK(BM_Panel)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace shot
