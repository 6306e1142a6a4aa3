// shot_capture_bench METHOD [X Y]: one copy of the whole virtual screen, the
// first of a fresh process as in the program, by one of several ways; prints
// "METHOD MS ms, pixels HASH" where HASH is FNV-1a over the 0x00RRGGBB words,
// so that ways which copy the same pixels print the same hash, and with X Y
// (screen coordinates) ", at X,Y RRGGBB": the colour copied there, to tell a
// copy of the screen from one of something else.
//   program       the program's own capture_screen (with its copy)
//   nocaptureblt  one BitBlt from the screen DC without CAPTUREBLT
//   desktopdc     one BitBlt from the desktop window's window DC
//   getdibits     BitBlt into a compatible bitmap, then GetDIBits
//   rows:N        BitBlts of N rows each into one DIB section
//   threads:N     N bands, each BitBlt on a thread of its own
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "gdi_platform.h"
#include "system.h"

namespace {

struct Screen {
  int x, y, w, h;
};

// Copies rows [top, top + rows) of the screen into dst (w x rows, top-down).
bool blt_rows(const Screen& s, int top, int rows, std::uint32_t* dst, DWORD rop) {
  auto canvas = shot::create_canvas_dc(s.w, rows);
  if (!canvas) return false;
  HDC screen = ::GetDC(nullptr);
  ::BitBlt(canvas->dc, 0, 0, s.w, rows, screen, s.x, s.y + top, rop);
  ::ReleaseDC(nullptr, screen);
  ::GdiFlush();
  std::memcpy(dst, canvas->pixels, static_cast<std::size_t>(s.w) * rows * 4);
  shot::destroy_canvas_dc(*canvas);
  return true;
}

bool capture(const std::wstring& method, const Screen& s, std::vector<std::uint32_t>& out) {
  if (method == L"program") {
    auto cap = shot::capture_screen();
    if (!cap) return false;
    out = std::move(cap->pixels);
    return true;
  }
  if (method == L"nocaptureblt") return blt_rows(s, 0, s.h, out.data(), SRCCOPY);
  if (method == L"desktopdc") {
    auto canvas = shot::create_canvas_dc(s.w, s.h);
    if (!canvas) return false;
    HWND desktop = ::GetDesktopWindow();
    HDC screen = ::GetWindowDC(desktop);
    ::BitBlt(canvas->dc, 0, 0, s.w, s.h, screen, 0, 0, SRCCOPY | CAPTUREBLT);
    ::ReleaseDC(desktop, screen);
    ::GdiFlush();
    std::memcpy(out.data(), canvas->pixels, out.size() * 4);
    shot::destroy_canvas_dc(*canvas);
    return true;
  }
  if (method == L"getdibits") {
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    HBITMAP bmp = ::CreateCompatibleBitmap(screen, s.w, s.h);
    HGDIOBJ old = ::SelectObject(mem, bmp);
    ::BitBlt(mem, 0, 0, s.w, s.h, screen, s.x, s.y, SRCCOPY | CAPTUREBLT);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = s.w;
    bi.bmiHeader.biHeight = -s.h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    const int got = ::GetDIBits(screen, bmp, 0, static_cast<UINT>(s.h), out.data(), &bi, DIB_RGB_COLORS);
    ::DeleteObject(bmp);
    ::ReleaseDC(nullptr, screen);
    return got == s.h;
  }
  const auto colon = method.find(L':');
  const int n = colon == std::wstring::npos ? 0 : _wtoi(method.c_str() + colon + 1);
  if (n <= 0) return false;
  if (method.rfind(L"rows:", 0) == 0) {
    auto canvas = shot::create_canvas_dc(s.w, s.h);
    if (!canvas) return false;
    HDC screen = ::GetDC(nullptr);
    for (int top = 0; top < s.h; top += n)
      ::BitBlt(canvas->dc, 0, top, s.w, std::min(n, s.h - top), screen, s.x, s.y + top, SRCCOPY | CAPTUREBLT);
    ::ReleaseDC(nullptr, screen);
    ::GdiFlush();
    std::memcpy(out.data(), canvas->pixels, out.size() * 4);
    shot::destroy_canvas_dc(*canvas);
    return true;
  }
  if (method.rfind(L"threads:", 0) == 0) {
    std::vector<std::thread> bands;
    std::vector<char> ok(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
      const int top = s.h * i / n, rows = s.h * (i + 1) / n - top;
      bands.emplace_back([&, i, top, rows] {
        ok[i] =
            rows == 0 || blt_rows(s, top, rows, out.data() + static_cast<std::size_t>(top) * s.w, SRCCOPY | CAPTUREBLT);
      });
    }
    for (auto& t : bands) t.join();
    return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const std::wstring method = argv[1];
  const Screen s{::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
                 ::GetSystemMetrics(SM_CXVIRTUALSCREEN), ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  if (s.w <= 0 || s.h <= 0) return 1;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.h));
  const auto start = std::chrono::steady_clock::now();
  if (!capture(method, s, pixels)) return 1;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::uint32_t hash = 2166136261u;
  for (std::uint32_t p : pixels)
    for (int b = 0; b < 3; ++b) hash = (hash ^ ((p >> (8 * b)) & 0xFF)) * 16777619u;
  std::printf("%ls %.1f ms, pixels %08x", method.c_str(), ms, hash);
  if (argc >= 4) {
    const int x = _wtoi(argv[2]) - s.x, y = _wtoi(argv[3]) - s.y;
    if (x < 0 || y < 0 || x >= s.w || y >= s.h) return 1;
    std::printf(", at %ls,%ls %06X", argv[2], argv[3],
                static_cast<unsigned>(pixels[static_cast<std::size_t>(y) * s.w + x] & 0xFFFFFF));
  }
  std::printf("\n");
  return 0;
}
