// --auto-test DIR: captures the real screen, selects the middle of the
// monitor at screen point (10, 10), and writes what was captured and
// recognised: shot.png, ocr.txt and info.txt. No window, no shot.log.
#include "auto_test_win.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "gdi_platform.h"
#include "shot/auto_test.h"
#include "shot/ocr.h"
#include "shot/outputs.h"
#include "shot/view/state.h"
#include "system.h"

namespace shot {

namespace {

// Truncates any existing file and writes in binary mode, so line endings in the text are not
// translated.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;  // a failed write is silent: the test carries on
}

}  // namespace

int run_auto_test(const std::wstring& folder) {
  const std::filesystem::path dir(folder);
  std::error_code ec;
  // The error_code overload keeps a failure from throwing. Later writes into a missing folder then
  // fail silently.
  std::filesystem::create_directories(dir, ec);

  auto cap = capture_screen();
  // A failed capture writes nothing, yet the exit code is still 0.
  if (!cap) return 0;
  const std::int32_t w = cap->width, h = cap->height;
  auto s = ShotState::create(cap->x, cap->y, w, h, std::move(cap->pixels), false, std::make_unique<GdiPlatform>());
  if (!s) return 0;

  // The whole capture is the fallback monitor when GetMonitorInfoW fails.
  R monitor{0, 0, w, h};
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  static_assert(sizeof(MONITORINFO) == 40);
  HMONITOR m = ::MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST);
  if (::GetMonitorInfoW(m, &info)) {
    // Shifts screen coordinates into capture coordinates. For example, with origin (-1920, 0), a
    // monitor whose left edge is 0 lands at x 1920.
    monitor = R{info.rcMonitor.left - s->origin.x, info.rcMonitor.top - s->origin.y, info.rcMonitor.right - s->origin.x,
                info.rcMonitor.bottom - s->origin.y};
  }
  s->selection = auto_test_selection(monitor);
  s->selection_done = true;
  s->layout_toolbar();

  std::string info_text = auto_test_screen_line(w, h, s->origin, s->scale, monitor);
  if (auto image = s->crop_frame()) {
    save_png(dir / "shot.png", image->width, image->height, image->pixels.data(), image->pixels.size());
    const auto start = std::chrono::steady_clock::now();
    // The timing covers only recognition, not the PNG save. The flag is true only when the scale
    // is below 1.25: it is true at 1.0 and false at 1.5.
    const auto result = recognize_text(image->width, image->height, image->pixels, s->scale < 1.25f);
    // A failed recognition still writes ocr.txt, with its text prefixed by "ERROR: ". The
    // characters are counted on this prefixed text.
    const std::string text = result.ok ? result.text : "ERROR: " + result.text;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    info_text += auto_test_selection_line(image->width, image->height, ms, count_chars(text));
    write_text(dir / "ocr.txt", text);
  }
  // info.txt is written even when crop_frame yields nothing. In that case it holds only the screen
  // line.
  write_text(dir / "info.txt", info_text);
  return 0;
}

}  // namespace shot
