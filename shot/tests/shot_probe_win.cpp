// shot_probe: pokes a running overlay from the Wine tests.
//   window [SECONDS] waits for a "TarnixShot" window; exit 0 when found
//   gone [SECONDS]   waits until none is left; exit 0 then
//                    (SECONDS 0 looks once; none waits up to the hang guard)
//   escape | rclick  sends Escape or a right-button release to it
//   clear            empties the clipboard
//   clipboard        prints "dib WIDTH HEIGHT BITS" of the clipboard's CF_DIB, or "none"
//                    when none appears within the hang guard
//   count RRGGBB     prints how many pixels of the clipboard's 24-bit CF_DIB have that colour
//   text             prints the clipboard's CF_UNICODETEXT as UTF-8, or "none"
//   msgbox SECONDS [PNG]  waits for the overlay's message box, prints its text as
//                    UTF-8, writes a picture of it once its pixels are steady,
//                    and presses its OK button; exit 0 then
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "testing/hang_guard.h"

namespace {

bool wait_window(double seconds, bool present) {
  const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  for (;;) {
    if ((::FindWindowW(L"TarnixShot", nullptr) != nullptr) == present) return true;
    if (::GetTickCount64() >= end) return false;
    ::Sleep(20);
  }
}

// Tries `look` every 100 ms until it answers (true), or the hang guard has
// passed: the window system may still be taking over the data of a program
// that just ended, or the copy may not have been made yet.
template <typename Look>
bool retry(Look look) {
  const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(kovra::testing::hang_guard_seconds() * 1000);
  for (;;) {
    if (look()) return true;
    if (::GetTickCount64() >= end) return false;
    ::Sleep(100);
  }
}

void print_utf8(const std::wstring& w) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::printf("\n");
}

// The text of the message box's static controls (the icon's is empty).
BOOL CALLBACK print_static_text(HWND child, LPARAM) {
  wchar_t cls[32] = {};
  ::GetClassNameW(child, cls, 32);
  if (::lstrcmpiW(cls, L"Static") != 0) return TRUE;
  wchar_t text[1024] = {};
  ::SendMessageW(child, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  if (text[0]) print_utf8(text);
  return TRUE;
}

// The window's pixels as they are on the screen, 0x00RRGGBB.
std::vector<std::uint32_t> grab(HWND w, RECT& r) {
  ::GetWindowRect(w, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  std::vector<std::uint32_t> px;
  if (width <= 0 || height <= 0) return px;
  HDC screen = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = ::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bmp && bits) {
    HGDIOBJ old = ::SelectObject(mem, bmp);
    ::BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    ::GdiFlush();
    const auto* p = static_cast<const std::uint32_t*>(bits);
    px.assign(p, p + static_cast<std::size_t>(width) * height);
    ::SelectObject(mem, old);
  }
  if (bmp) ::DeleteObject(bmp);
  ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
  return px;
}

// Waits until two looks at the window agree (it has painted), then writes
// that picture.
bool write_window_picture(HWND w, const std::wstring& file) {
  RECT r{};
  std::vector<std::uint32_t> last;
  for (int i = 0; i < 200; ++i, ::Sleep(50)) {
    std::vector<std::uint32_t> now = grab(w, r);
    const bool drawn =
        !now.empty() && std::any_of(now.begin(), now.end(), [&](std::uint32_t p) { return p != now[0]; });
    if (drawn && now == last) {
      std::vector<unsigned char> rgb(now.size() * 3);
      for (std::size_t k = 0; k < now.size(); ++k) {
        rgb[3 * k] = static_cast<unsigned char>(now[k] >> 16);
        rgb[3 * k + 1] = static_cast<unsigned char>(now[k] >> 8);
        rgb[3 * k + 2] = static_cast<unsigned char>(now[k]);
      }
      const int width = r.right - r.left, height = r.bottom - r.top;
      FILE* out = ::_wfopen(file.c_str(), L"wb");
      if (!out) return false;
      auto put = [](void* f, void* data, int size) {
        std::fwrite(data, 1, static_cast<std::size_t>(size), static_cast<FILE*>(f));
      };
      const bool ok = stbi_write_png_to_func(put, out, width, height, 3, rgb.data(), width * 3) != 0;
      return std::fclose(out) == 0 && ok;
    }
    last = std::move(now);
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring cmd = argv[1];
  const double seconds = argc > 2 ? std::wcstod(argv[2], nullptr) : kovra::testing::hang_guard_seconds();
  if (cmd == L"window") return wait_window(seconds, true) ? 0 : 1;
  if (cmd == L"gone") return wait_window(seconds, false) ? 0 : 1;
  if (cmd == L"escape" || cmd == L"rclick") {
    HWND w = ::FindWindowW(L"TarnixShot", nullptr);
    if (!w) return 1;
    if (cmd == L"escape") ::PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 1);
    else ::PostMessageW(w, WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
    return 0;
  }
  if (cmd == L"msgbox") {
    for (int i = 0; i <= static_cast<int>(seconds * 20); ++i, ::Sleep(50)) {
      HWND box = ::FindWindowW(L"#32770", L"Tarnix输入法截图");
      if (!box) continue;
      ::EnumChildWindows(box, print_static_text, 0);
      const bool pictured = argc < 4 || write_window_picture(box, argv[3]);
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
      return pictured ? 0 : 1;
    }
    return 1;
  }
  if (cmd == L"clear") {
    if (!::OpenClipboard(nullptr)) return 1;
    const bool ok = ::EmptyClipboard();
    ::CloseClipboard();
    return ok ? 0 : 1;
  }
  if (cmd == L"count" || cmd == L"text") {
    const unsigned long want = argc > 2 ? std::wcstoul(argv[2], nullptr, 16) : 0;
    const bool found = retry([&] {
      if (!::OpenClipboard(nullptr)) return false;
      HANDLE h = ::GetClipboardData(cmd == L"text" ? CF_UNICODETEXT : CF_DIB);
      const void* p = h ? ::GlobalLock(h) : nullptr;
      if (!p) {
        ::CloseClipboard();
        return false;
      }
      if (cmd == L"text") {
        const auto* w = static_cast<const wchar_t*>(p);
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
        std::string out(n > 0 ? n : 1, '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
        std::fwrite(out.data(), 1, std::strlen(out.c_str()), stdout);
        std::printf("\n");
      } else {
        const auto* bi = static_cast<const BITMAPINFOHEADER*>(p);
        const auto* rows = reinterpret_cast<const unsigned char*>(bi) + bi->biSize;
        const long stride = (3 * bi->biWidth + 3) / 4 * 4;
        long n = 0;
        for (long y = 0; y < bi->biHeight; ++y)
          for (long x = 0; x < bi->biWidth; ++x) {
            const unsigned char* q = rows + y * stride + 3 * x;
            n += ((static_cast<unsigned long>(q[2]) << 16) | (q[1] << 8) | q[0]) == want;
          }
        std::printf("%ld\n", n);
      }
      ::GlobalUnlock(h);
      ::CloseClipboard();
      return true;
    });
    if (!found) std::printf("none\n");
    return found ? 0 : 1;
  }
  if (cmd == L"clipboard") {
    const bool found = retry([] {
      if (!::OpenClipboard(nullptr)) return false;
      HANDLE h = ::GetClipboardData(CF_DIB);
      const auto* bi = h ? static_cast<const BITMAPINFOHEADER*>(::GlobalLock(h)) : nullptr;
      if (bi) {
        std::printf("dib %ld %ld %u\n", static_cast<long>(bi->biWidth), static_cast<long>(bi->biHeight),
                    static_cast<unsigned>(bi->biBitCount));
        ::GlobalUnlock(h);
      }
      ::CloseClipboard();
      return bi != nullptr;
    });
    if (!found) std::printf("none\n");
    return found ? 0 : 1;
  }
  return 2;
}
