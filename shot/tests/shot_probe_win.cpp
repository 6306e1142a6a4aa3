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
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cstring>
#include <string>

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
