// The overlay is repainted whole on every mouse move: a full frame of a
// 1920 x 1080 virtual screen must stay well inside a display refresh.
// Text is measured with fixed metrics and not drawn (GDI's share is left out).
// Each benchmark gives up unless its frame shows the picture it must: the
// screen undimmed inside the selection and dimmed around it, the frame, a
// mark, the popup, the hint.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_platform.h"
#include "shot/view/state.h"
#include "testing/bench_check.h"

namespace shot {
namespace {

using kovra::testing::bench_check;

std::string hex(std::uint32_t p) {
  char out[16];
  std::snprintf(out, sizeof out, "%06X", p & 0xFFFFFF);
  return out;
}

// The canvas pixel at (x, y) must be `wanted`; `what` names it.
bool check_pixel(benchmark::State& st, const ShotState& s, std::int32_t x, std::int32_t y, std::uint32_t wanted,
                 const char* what) {
  const std::uint32_t got = s.canvas[static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + x] & 0xFFFFFF;
  return bench_check(st, got == (wanted & 0xFFFFFF),
                     std::string(what) + " at " + std::to_string(x) + "," + std::to_string(y) + ": " + hex(got) +
                         ", wanted " + hex(wanted));
}

std::uint32_t screen_at(const ShotState& s, std::int32_t x, std::int32_t y) {
  return s.frame[static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + x];
}

// About 0.65 of each channel, truncated.
std::uint32_t dimmed_at(const ShotState& s, std::int32_t x, std::int32_t y) {
  const std::uint32_t p = screen_at(s, x, y);
  std::uint32_t out = 0;
  for (int shift : {16, 8, 0}) out |= ((((p >> shift) & 0xFF) * 42601) >> 16) << shift;
  return out;
}

// A frame with the selection made: the screen inside it, away from the
// marks; dimmed outside it; the accent frame just outside its left edge;
// the red rectangle's left stroke.
bool check_selection_frame(benchmark::State& st, const ShotState& s) {
  const R sel = *s.selection;
  return check_pixel(st, s, 600, 800, screen_at(s, 600, 800), "the screen inside the selection") &&
         check_pixel(st, s, 100, 100, dimmed_at(s, 100, 100), "the dimmed screen around it") &&
         check_pixel(st, s, sel.l - 1, 500, 0x3370FF, "the selection's frame") &&
         check_pixel(st, s, 330, 325, 0xFF3B30, "the rectangle's stroke");
}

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
  if (!check_selection_frame(st, *s)) return;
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
  const R& pop = s->popup_rect;
  if (!bench_check(st, !pop.empty(), "no popup laid out") || !check_selection_frame(st, *s) ||
      !check_pixel(st, *s, pop.l + 2, (pop.t + pop.b) / 2, 0xFFFFFF, "the popup's panel"))
    return;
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
  s->dimmed.clear();
  s->render();
  if (!check_selection_frame(st, *s)) return;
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
  shared.texts.clear();
  s->render();
  bool hint = false;
  for (const auto& t : shared.texts) hint = hint || t.text.starts_with("拖动鼠标框选截图区域");
  if (!check_pixel(st, *s, 100, 100, screen_at(*s, 100, 100), "the undimmed screen") ||
      !bench_check(st, hint, "no hint drawn before the selection"))
    return;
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
  auto panel = [&] {
    for (int n = 8; n >= 1; --n)
      fill_round_rect(c, R{100 - n, 100 - n + 2, 510 + n, 138 + n + 2}, 6.0f + n, 0, (1.0f - n / 9.0f) * 0.035f);
    fill_round_rect(c, R{100, 100, 510, 138}, 6.0f, 0xFFFFFF, 1.0f);
  };
  // White inside, a shade darker just below it, untouched far from it.
  panel();
  const std::uint32_t shadow = px[140 * 1920 + 300] & 0xFF;
  if (!bench_check(st, px[119 * 1920 + 305] == 0xFFFFFF && shadow < 0x80 && px[10 * 1920 + 10] == 0x808080,
                   "the panel drew " + hex(px[119 * 1920 + 305]) + " inside, " + hex(px[140 * 1920 + 300]) +
                       " below, " + hex(px[10 * 1920 + 10]) + " far away; wanted FFFFFF, darker than 808080, 808080"))
    return;
  for (auto _ : st) {
    panel();
    benchmark::DoNotOptimize(px[0]);
  }
}
BENCHMARK(BM_Panel)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace shot
