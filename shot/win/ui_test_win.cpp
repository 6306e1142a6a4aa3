// --ui-test: the overlay drawn offline from a fixed 760 x 400 scene, so that
// its pictures depend neither on the screen nor on the DPI; only the text
// rendering of the system and the remembered stroke width reach them. No
// window is made, the go event is not read and "shot.log" is not written.
#include "ui_test.h"

#include <filesystem>
#include <fstream>

#include "gdi_platform.h"
#include "shot/ocr.h"
#include "shot/outputs.h"
#include "shot/view/state.h"

namespace shot {

namespace {

// The scene's fixed size in pixels; the canvas, the frame copy and the overlay state are all built
// from it, so every picture is 760 x 400 whatever the screen is.
constexpr std::int32_t kW = 760, kH = 400;

// The pixel count is multiplied in std::size_t after the casts, so a large width times height
// cannot overflow int before it reaches save_test_frame.
void write_canvas(const ShotState& s, const std::filesystem::path& dir, std::string_view name) {
  save_test_frame(dir, name, s.canvas, static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height), s.width,
                  s.height);
}

// One annotation of each kind, each with its own colour and width. All points lie inside the
// selection 60,60 to 700,340 set later, so every annotation is drawn within the cropped area.
std::vector<Annotation> scene_annotations() {
  return {
      Annotation{Annotation::Rect{{90, 110}, {360, 190}}, 0xFF3B30, 4},
      Annotation{Annotation::Ellipse{{360, 230}, {520, 310}}, 0x007AFF, 2},
      Annotation{Annotation::Arrow{{560, 290}, {650, 150}}, 0x34C759, 7},
      Annotation{Annotation::Pen{{{100, 300}, {140, 270}, {180, 305}, {230, 275}}}, 0xFFCC00, 4},
      Annotation{Annotation::Text{"标注文字", {400, 75}}, 0xFF3B30, 4},
      Annotation{Annotation::Mosaic{{{330, 215}, {380, 222}, {440, 218}}}, 0xFF3B30, 4},
  };
}

// A one-step drag: a press at `from` with false passed as the third argument, a single move to
// `to`, then the release.
void drag(ShotState& s, Point from, Point to) {
  s.on_mouse_down(from.x, from.y, false);
  s.on_mouse_move(to.x, to.y);
  s.on_mouse_up();
}

}  // namespace

int run_ui_test(const std::wstring& folder) {
  const std::filesystem::path dir(folder);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);

  auto scene = create_canvas_dc(kW, kH);
  if (!scene) return 0;
  // Clears every pixel to white before the two text lines are drawn over it.
  std::fill(scene->pixels, scene->pixels + kW * kH, 0xFFFFFFu);
  HFONT font = ::CreateFontW(-26, 0, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, L"Microsoft YaHei UI");
  draw_text_on(scene->dc, font, "Tarnix输入法截图 识别文字测试", 100, 150, 0x000000, std::nullopt);
  draw_text_on(scene->dc, font, "The quick brown fox 2026", 100, 200, 0x000000, std::nullopt);
  // The frame copies the canvas pixels and masks each one to its low 24 bits, so it carries no top
  // byte into ShotState. The canvas is destroyed only after this copy.
  std::vector<std::uint32_t> frame(scene->pixels, scene->pixels + kW * kH);
  for (auto& p : frame) p &= 0xFFFFFF;
  destroy_canvas_dc(*scene);
  ::DeleteObject(font);

  // The state covers the scene at origin 0,0. When creation fails the test ends with 0 and writes
  // nothing more.
  auto s = ShotState::create(0, 0, kW, kH, std::move(frame), true, std::make_unique<GdiPlatform>());
  if (!s) return 0;

  // Before any selection the cursor rests on the first text line; "aim.png" shows that aiming
  // state.
  s->cursor = Point{232, 210};
  s->render();
  write_canvas(*s, dir, "aim.png");

  s->selection = R{60, 60, 700, 340};
  s->selection_done = true;
  s->annotations = scene_annotations();
  s->tool = SlotKind::Arrow;
  s->selected = 0;
  s->layout_toolbar();
  // Hovers the OCR slot; if more than one slot had that kind, the last one would win.
  for (std::size_t i = 0; i < s->slots.size(); ++i)
    if (s->slots[i].kind == SlotKind::Ocr) s->hover_slot = i;
  s->render();
  write_canvas(*s, dir, "frame.png");

  s->popup_open = true;
  s->render();
  // The palette picture is written with the popup open, the width set to 2 and no slot hovered.
  s->set_width(2);
  s->hover_slot.reset();
  s->render();
  write_canvas(*s, dir, "palette.png");

  s->popup_open = false;
  s->tool = std::nullopt;
  // With no tool, the press at (90,150) falls on the left edge of the first annotation, the
  // rectangle spanning 90..360 by 110..190. Its third handle point is then read after this drag
  // and moved by (+40, +20).
  drag(*s, {90, 150}, {110, 170});
  const Point p = s->annotations[0].handle_points()[2];
  drag(*s, p, {p.x + 40, p.y + 20});
  s->render();
  write_canvas(*s, dir, "moved.png");

  // Selection, hover and popup are cleared so the card pictures show only the card over the frame.
  s->selected.reset();
  s->hover_slot.reset();
  s->popup_open = false;
  // A default card is the loading state; the result state follows with the scene's own two lines
  // as its text.
  s->card = OcrCard{};
  s->layout_card();
  s->render();
  write_canvas(*s, dir, "card-loading.png");

  s->card->mode = CardMode::Result;
  s->card->text = "Tarnix输入法截图 识别文字测试\nThe quick brown fox 2026";
  s->layout_card();
  s->render();
  write_canvas(*s, dir, "card.png");

  // The card is dropped and the toolbar laid out again before cropping. The saved shot uses
  // crop(true), recognition uses crop(false) without upscaling, and "ocr.txt" holds the text or an
  // "ERROR: " line.
  s->card.reset();
  s->layout_toolbar();
  if (auto shot = s->crop(true))
    save_png(dir / "shot.png", shot->width, shot->height, shot->pixels.data(), shot->pixels.size());

  std::string text = "ERROR: no selection";
  if (auto plain = s->crop(false)) {
    const OcrResult r = recognize_text(plain->width, plain->height, std::move(plain->pixels), false);
    text = r.ok ? r.text : "ERROR: " + r.text;
  }
  // Binary mode writes the newline between recognised lines unchanged; a failed write is ignored
  // and the result is always 0.
  std::ofstream(dir / "ocr.txt", std::ios::binary) << text;
  return 0;
}

}  // namespace shot
