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

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>

#include "testing/hang_guard.h"
#include "testing/win/driver.h"

namespace {

using kovra::testing::Args;
using kovra::testing::Command;

HWND overlay() { return ::FindWindowW(L"TarnixShot", nullptr); }

// Exit 0 once a window is there (or, `present` false, none is left).
int wait_window(const Args& a, bool present) {
  const double seconds = a.number(0, kovra::testing::hang_guard_seconds());
  return kovra::testing::wait_for(seconds, std::chrono::milliseconds(20),
                                  [&] { return (overlay() != nullptr) == present; })
             ? 0
             : 1;
}

// Tries `look` every 100 ms until it answers (true), or the hang guard has
// passed: the window system may still be taking over the data of a program
// that just ended, or the copy may not have been made yet.
bool retry(const std::function<bool()>& look) {
  return kovra::testing::wait_for(kovra::testing::hang_guard_seconds(), std::chrono::milliseconds(100), look);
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

int post_to_overlay(UINT msg, WPARAM wp, LPARAM lp) {
  HWND w = overlay();
  if (!w) return 1;
  ::PostMessageW(w, msg, wp, lp);
  return 0;
}

int msgbox(const Args& a) {
  HWND box = nullptr;
  const double seconds = a.number(0, kovra::testing::hang_guard_seconds());
  if (!kovra::testing::wait_for(seconds, std::chrono::milliseconds(50), [&] {
        box = ::FindWindowW(L"#32770", L"Tarnix输入法截图");
        return box != nullptr;
      }))
    return 1;
  ::EnumChildWindows(box, print_static_text, 0);
  const bool pictured = a.size() < 2 || kovra::testing::write_settled_png(box, a.path(1));
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  return pictured ? 0 : 1;
}

int clear_clipboard(const Args&) {
  if (!::OpenClipboard(nullptr)) return 1;
  const bool ok = ::EmptyClipboard();
  ::CloseClipboard();
  return ok ? 0 : 1;
}

// Reads the clipboard's data of this format once it is there; "none" when
// it never comes.
int with_clipboard(UINT format, const std::function<void(const void*)>& read) {
  const bool found = retry([&] {
    if (!::OpenClipboard(nullptr)) return false;
    HANDLE h = ::GetClipboardData(format);
    const void* p = h ? ::GlobalLock(h) : nullptr;
    if (p) {
      read(p);
      ::GlobalUnlock(h);
    }
    ::CloseClipboard();
    return p != nullptr;
  });
  if (!found) std::printf("none\n");
  return found ? 0 : 1;
}

int clipboard_text(const Args&) {
  return with_clipboard(CF_UNICODETEXT, [](const void* p) {
    const auto* w = static_cast<const wchar_t*>(p);
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 1, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
    std::fwrite(out.data(), 1, std::strlen(out.c_str()), stdout);
    std::printf("\n");
  });
}

int count_colour(const Args& a) {
  const unsigned long want = std::wcstoul(a.wide(0).c_str(), nullptr, 16);
  return with_clipboard(CF_DIB, [&](const void* p) {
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
  });
}

int clipboard_dib(const Args&) {
  return with_clipboard(CF_DIB, [](const void* p) {
    const auto* bi = static_cast<const BITMAPINFOHEADER*>(p);
    std::printf("dib %ld %ld %u\n", static_cast<long>(bi->biWidth), static_cast<long>(bi->biHeight),
                static_cast<unsigned>(bi->biBitCount));
  });
}

const Command kCommands[] = {
    {"window", 0, 1, [](const Args& a) { return wait_window(a, true); }},
    {"gone", 0, 1, [](const Args& a) { return wait_window(a, false); }},
    {"escape", 0, 0, [](const Args&) { return post_to_overlay(WM_KEYDOWN, VK_ESCAPE, 1); }},
    {"rclick", 0, 0, [](const Args&) { return post_to_overlay(WM_RBUTTONUP, 0, MAKELPARAM(10, 10)); }},
    {"msgbox", 0, 2, msgbox},
    {"clear", 0, 0, clear_clipboard},
    {"count", 0, 1, count_colour},
    {"text", 0, 0, clipboard_text},
    {"clipboard", 0, 0, clipboard_dib},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  return kovra::testing::run_commands(kovra::testing::program_arguments(argc, argv), kCommands);
}
