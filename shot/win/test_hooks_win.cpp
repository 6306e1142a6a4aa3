// Test build only: a fixed scene rendered through the real overlay code and
// GDI text, written as pictures into a folder. Independent of the screen,
// its size and the DPI.
#include <windows.h>

#include <filesystem>

#include "gdi_platform.h"
#include "shot/outputs.h"
#include "shot/state.h"

namespace shot {

namespace {

// Saves the rendered canvas as a PNG with the top byte of every pixel cleared.
void write_canvas(const ShotState& s, const std::filesystem::path& path) {
  std::vector<std::uint32_t> px(s.canvas, s.canvas + static_cast<std::size_t>(s.width) * s.height);
  for (auto& p : px) p &= 0xFFFFFF;
  save_png(path, s.width, s.height, px.data(), px.size());
}

}  // namespace

// Writes five pictures: the aim, the finished selection with the OCR slot hovered, the open
// palette, the loading card and a result card. Each one changes the state and then renders again;
// the result is always 0.
int run_picture_scene(const std::wstring& folder) {
  const std::filesystem::path dir(folder);
  std::error_code ec;
  // ec keeps a failed create from throwing; the run goes on.
  std::filesystem::create_directories(dir, ec);
  constexpr int kW = 760, kH = 400;
  auto scene = create_canvas_dc(kW, kH);
  if (!scene) return 0;
  std::fill(scene->pixels, scene->pixels + kW * kH, 0xFFFFFFu);
  // A negative height asks GDI for a character height of 26 pixels.
  HFONT font = ::CreateFontW(-26, 0, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, L"Microsoft YaHei UI");
  draw_text_on(scene->dc, font, "Tarnix输入法截图 识别文字测试", 100, 150, 0x000000, std::nullopt);
  draw_text_on(scene->dc, font, "The quick brown fox 2026", 100, 200, 0x000000, std::nullopt);
  // The scene is copied with the top byte cleared, as capture_screen does, before its canvas is
  // destroyed.
  std::vector<std::uint32_t> frame(scene->pixels, scene->pixels + kW * kH);
  for (auto& p : frame) p &= 0xFFFFFF;
  destroy_canvas_dc(*scene);
  ::DeleteObject(font);

  auto s = ShotState::create(0, 0, kW, kH, std::move(frame), true, std::make_unique<GdiPlatform>());
  if (!s) return 0;
  s->cursor = Point{232, 210};
  s->render();
  write_canvas(*s, dir / "aim.png");

  s->selection = R{60, 60, 700, 340};
  s->selection_done = true;
  s->tool = Tool::Arrow;
  s->layout_toolbar();
  // If several slots are OCR slots, the last one is hovered.
  for (std::size_t i = 0; i < s->slots.size(); ++i)
    if (s->slots[i].kind == SlotKind::Ocr) s->hover_slot = i;
  s->render();
  write_canvas(*s, dir / "frame.png");

  s->popup_open = true;
  s->width_index = 2;
  s->hover_slot.reset();
  s->render();
  write_canvas(*s, dir / "palette.png");

  s->popup_open = false;
  s->tool = Tool::None;
  s->start_ocr_card();
  s->render();
  write_canvas(*s, dir / "card-loading.png");

  // Result mode with CRLF text, then layout_card lays the card out again for that text.
  s->card->mode = CardMode::Result;
  s->card->text = "Tarnix输入法截图 识别文字测试\r\nThe quick brown fox 2026";
  s->layout_card();
  s->render();
  write_canvas(*s, dir / "card.png");
  return 0;
}

}  // namespace shot
