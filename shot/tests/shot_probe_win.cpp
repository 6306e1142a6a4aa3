// shot_probe: pokes a running overlay from the Wine tests.
//   window SECONDS   waits for a "TarnixShot" window; exit 0 when found
//   gone SECONDS     waits until none is left; exit 0 then
//   escape | rclick  sends Escape or a right-button release to it
//   clipboard        prints "dib WIDTH HEIGHT BITS" of the clipboard's CF_DIB, or "none"
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cstring>
#include <string>

namespace {

bool wait_window(double seconds, bool present) {
  for (int i = 0; i <= static_cast<int>(seconds * 20); ++i) {
    if ((::FindWindowW(L"TarnixShot", nullptr) != nullptr) == present) return true;
    ::Sleep(50);
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring cmd = argv[1];
  const double seconds = argc > 2 ? std::wcstod(argv[2], nullptr) : 10.0;
  if (cmd == L"window") return wait_window(seconds, true) ? 0 : 1;
  if (cmd == L"gone") return wait_window(seconds, false) ? 0 : 1;
  if (cmd == L"escape" || cmd == L"rclick") {
    HWND w = ::FindWindowW(L"TarnixShot", nullptr);
    if (!w) return 1;
    if (cmd == L"escape") ::PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 1);
    else ::PostMessageW(w, WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
    return 0;
  }
  if (cmd == L"clipboard") {
    if (!::OpenClipboard(nullptr)) return 1;
    HANDLE h = ::GetClipboardData(CF_DIB);
    int rc = 1;
    if (h) {
      const auto* bi = static_cast<const BITMAPINFOHEADER*>(::GlobalLock(h));
      if (bi) {
        std::printf("dib %ld %ld %u\n", static_cast<long>(bi->biWidth), static_cast<long>(bi->biHeight),
                    static_cast<unsigned>(bi->biBitCount));
        ::GlobalUnlock(h);
        rc = 0;
      }
    } else {
      std::printf("none\n");
    }
    ::CloseClipboard();
    return rc;
  }
  return 2;
}
