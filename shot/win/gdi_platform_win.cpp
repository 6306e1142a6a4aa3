/*
 * Implements the GDI side of the overlay's platform: UTF-8 and UTF-16 conversion, a memory DC
 * holding a top-down 32-bit DIB section whose pixel pointer the raster code writes directly, and
 * text measuring and drawing on that DC with the fonts made in open_canvas. open_canvas must run
 * before the text methods, because they select fonts_ into canvas_.dc. Text drawing saves and
 * restores the DC state around its colour, mode and clip changes, then flushes GDI so that later
 * direct pixel writes land on finished text. Monitor and cursor queries return nullopt when the
 * Windows call fails.
 */
#include "gdi_platform.h"

namespace shot {

// Two passes: the first call asks for the UTF-16 length, the second converts into a buffer of
// exactly that size. A zero length from the first call yields an empty string.
std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Uses the same two-pass sizing in reverse. The default-character arguments stay null, as CP_UTF8
// requires.
std::string from_wide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::optional<CanvasDc> create_canvas_dc(std::int32_t w, std::int32_t h) {
  if (w <= 0 || h <= 0) return std::nullopt;
  HDC screen = ::GetDC(nullptr);
  // The screen DC only serves as the compatibility template, so it is released at once.
  HDC mem = ::CreateCompatibleDC(screen);
  ::ReleaseDC(nullptr, screen);
  if (!mem) return std::nullopt;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  // A negative height makes row 0 the top of the image, so pixel (x, y) sits at pixels[y * w + x].
  bi.bmiHeader.biHeight = -h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = ::CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  // The DC is deleted here so that a failed section leaks nothing.
  if (!bmp || !bits) {
    ::DeleteDC(mem);
    return std::nullopt;
  }
  ::SelectObject(mem, bmp);
  return CanvasDc{mem, bmp, static_cast<std::uint32_t*>(bits)};
}

// Deletes the DC before its bitmap, so the bitmap is no longer selected when it goes. The reset to
// nulls makes a second call do nothing.
void destroy_canvas_dc(CanvasDc& c) {
  if (c.dc) ::DeleteDC(c.dc);
  if (c.bitmap) ::DeleteObject(c.bitmap);
  c = CanvasDc{};
}

// 96 DPI is the 100% baseline, so 144 DPI gives 1.5.
float GdiPlatform::system_scale() { return static_cast<float>(::GetDpiForSystem()) / 96.0f; }

std::uint32_t* GdiPlatform::open_canvas(std::int32_t w, std::int32_t h, const FontSpec (&fonts)[3]) {
  for (int i = 0; i < 3; ++i) {
    // A negative height requests that character height in pixels, so px 14 becomes -14. The fonts
    // are made before the canvas, so they exist even when nullptr is returned.
    fonts_[i] = ::CreateFontW(-fonts[i].px, 0, 0, 0, fonts[i].weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, L"Microsoft YaHei UI");
  }
  auto c = create_canvas_dc(w, h);
  if (!c) return nullptr;
  canvas_ = *c;
  return canvas_.pixels;
}

Size GdiPlatform::measure_text(Font font, std::string_view utf8) {
  ::SelectObject(canvas_.dc, fonts_[static_cast<int>(font)]);
  const std::wstring w = to_wide(utf8);
  SIZE sz{};
  // A failed measurement returns an empty Size rather than an error.
  if (!::GetTextExtentPoint32W(canvas_.dc, w.c_str(), static_cast<int>(w.size()), &sz)) return Size{};
  return Size{sz.cx, sz.cy};
}

void draw_text_on(HDC dc, HFONT font, std::string_view utf8, std::int32_t x, std::int32_t y, std::uint32_t colour,
                  const std::optional<R>& clip) {
  const std::wstring w = to_wide(utf8);
  // SaveDC and RestoreDC undo the clip, font, background mode and colour, so none of them leak
  // into later drawing on the same DC.
  const int saved = ::SaveDC(dc);
  if (clip) ::IntersectClipRect(dc, clip->l, clip->t, clip->r, clip->b);
  ::SelectObject(dc, font);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
  ::TextOutW(dc, x, y, w.c_str(), static_cast<int>(w.size()));
  ::RestoreDC(dc, saved);
  // The raster code writes the same pixels next: finish GDI's batch first.
  ::GdiFlush();
}

void GdiPlatform::draw_text(Font font, std::string_view utf8, std::int32_t x, std::int32_t y, std::uint32_t colour,
                            const std::optional<R>& clip) {
  draw_text_on(canvas_.dc, fonts_[static_cast<int>(font)], utf8, x, y, colour, clip);
}

std::int32_t GdiPlatform::measure_wrapped(Font font, std::string_view utf8, std::int32_t width) {
  ::SelectObject(canvas_.dc, fonts_[static_cast<int>(font)]);
  std::wstring w = to_wide(utf8);
  // With DT_CALCRECT nothing is drawn: DrawTextW grows rc.bottom from 0 to fit the lines wrapped
  // at `width`, and that height is returned.
  RECT rc{0, 0, width, 0};
  ::DrawTextW(canvas_.dc, w.c_str(), static_cast<int>(w.size()), &rc,
              DT_EDITCONTROL | DT_NOPREFIX | DT_CALCRECT | DT_WORDBREAK);
  return rc.bottom - rc.top;
}

void GdiPlatform::draw_wrapped(Font font, std::string_view utf8, const R& box, std::uint32_t colour) {
  std::wstring w = to_wide(utf8);
  HDC dc = canvas_.dc;
  const int saved = ::SaveDC(dc);
  ::SelectObject(dc, fonts_[static_cast<int>(font)]);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
  RECT rc{box.l, box.t, box.r, box.b};
  ::DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &rc, DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
  ::RestoreDC(dc, saved);
  ::GdiFlush();
}

std::optional<R> GdiPlatform::monitor_at(std::int32_t x, std::int32_t y) {
  // With MONITOR_DEFAULTTONEAREST, a point outside every monitor still maps to the closest one.
  HMONITOR mon = ::MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  if (!mon || !::GetMonitorInfoW(mon, &mi)) return std::nullopt;
  return R{mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom};
}

std::optional<Point> GdiPlatform::cursor_pos() {
  POINT p{};
  if (!::GetCursorPos(&p)) return std::nullopt;
  return Point{p.x, p.y};
}

}  // namespace shot
