// The hands of the desktop test: mouse and keys through SendInput (so they
// reach low-level hooks and hotkeys as a user's would), a look at a window
// by its class, a picture of it, and WM_HOTKEY posted to the threads of a
// process.
//   drag X1 Y1 X2 Y2 | click X Y | key escape
//   click-in CLASS DX DY  a click inside the visible window of the class; a
//                         negative offset counts from the right or bottom
//   find CLASS          prints "X Y W H" and exits 0 while it is visible, else 1
//   wait-visible CLASS [SECONDS], wait-hidden CLASS [SECONDS]
//                       polls until so (exit 0) or the time is up (exit 1):
//                       SECONDS 0 looks once, none waits up to the hang guard;
//                       prints "wait-visible CLASS: yes" (or no)
//   shot CLASS FILE     the window's screen pixels as a PNG
//   post-hotkey PID     WM_HOTKEY to every thread of the process that has a queue
//   pids NAME           the ids of the running processes of that file name, one a line
//   more FOLDER WORDFILE ARGS...
//                       starts FOLDER\tarnix-settings.exe as "更多" does, on the
//                       word in WORDFILE (UTF-8), with ARGS added after it
// Commands joined by "then" run one after the other in this one process,
// until one fails (its exit code is the driver's): a window that shows for a
// few seconds is found and clicked however slowly a new process starts.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/command_line.h"
#include "assistant/lookup.h"
#include "lookup_win.h"
#include "testing/hang_guard.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

void move_to(int x, int y) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = (x * 65535 + GetSystemMetrics(SM_CXSCREEN) / 2) / (GetSystemMetrics(SM_CXSCREEN) - 1);
  in.mi.dy = (y * 65535 + GetSystemMetrics(SM_CYSCREEN) / 2) / (GetSystemMetrics(SM_CYSCREEN) - 1);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof in);
  Sleep(30);
}

void button(DWORD flag) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flag;
  SendInput(1, &in, sizeof in);
  Sleep(30);
}

HWND find(const wchar_t* cls) { return FindWindowW(cls, nullptr); }

}  // namespace

int command(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring cmd = argv[1];
  auto num = [&](int i) { return i < argc ? _wtoi(argv[i]) : 0; };
  if (cmd == L"drag" && argc == 6) {
    move_to(num(2), num(3));
    button(MOUSEEVENTF_LEFTDOWN);
    move_to((num(2) + num(4)) / 2, (num(3) + num(5)) / 2);
    move_to(num(4), num(5));
    button(MOUSEEVENTF_LEFTUP);
    return 0;
  }
  if (cmd == L"click" && argc == 4) {
    move_to(num(2), num(3));
    button(MOUSEEVENTF_LEFTDOWN);
    button(MOUSEEVENTF_LEFTUP);
    return 0;
  }
  if (cmd == L"click-in" && argc == 5) {
    HWND w = find(argv[2]);
    RECT r;
    if (!w || !IsWindowVisible(w) || !GetWindowRect(w, &r)) return 1;
    const int x = num(3) < 0 ? r.right + num(3) : r.left + num(3);
    const int y = num(4) < 0 ? r.bottom + num(4) : r.top + num(4);
    move_to(x, y);
    button(MOUSEEVENTF_LEFTDOWN);
    button(MOUSEEVENTF_LEFTUP);
    return 0;
  }
  if (cmd == L"key" && argc == 3 && std::wstring(argv[2]) == L"escape") {
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = VK_ESCAPE;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof in[0]);
    return 0;
  }
  if ((cmd == L"wait-visible" || cmd == L"wait-hidden") && (argc == 3 || argc == 4)) {
    const bool want = cmd == L"wait-visible";
    const double seconds = argc == 4 ? _wtof(argv[3]) : kovra::testing::hang_guard_seconds();
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    bool reached;
    for (;;) {
      HWND w = find(argv[2]);
      reached = (w && IsWindowVisible(w)) == want;
      if (reached || GetTickCount64() >= end) break;
      Sleep(10);
    }
    std::printf("%s %s: %s\n", want ? "wait-visible" : "wait-hidden",
                kovra::platform::path_to_utf8(kovra::platform::Path(argv[2])).c_str(), reached ? "yes" : "no");
    std::fflush(stdout);
    return reached ? 0 : 1;
  }
  if (cmd == L"find" && argc == 3) {
    HWND w = find(argv[2]);
    if (!w || !IsWindowVisible(w)) return 1;
    RECT r;
    GetWindowRect(w, &r);
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::fflush(stdout);
    return 0;
  }
  if (cmd == L"shot" && argc == 4) {
    HWND w = find(argv[2]);
    if (!w) return 1;
    RECT r;
    GetWindowRect(w, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(dc, bmp);
    BitBlt(dc, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4);
    const auto* px = static_cast<const unsigned char*>(bits);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i] = px[i + 2];
      rgba[i + 1] = px[i + 1];
      rgba[i + 2] = px[i];
      rgba[i + 3] = 255;
    }
    char file[MAX_PATH];
    WideCharToMultiByte(CP_UTF8, 0, argv[3], -1, file, MAX_PATH, nullptr, nullptr);
    const int ok = stbi_write_png(file, width, height, 4, rgba.data(), width * 4);
    ReleaseDC(nullptr, screen);
    return ok ? 0 : 1;
  }
  if (cmd == L"more" && argc >= 4) {
    auto utf8 = [](const wchar_t* w) {
      return kovra::platform::path_to_utf8(kovra::platform::Path(w));
    };
    std::ifstream in(kovra::platform::Path(argv[3]), std::ios::binary);
    std::ostringstream word;
    word << in.rdbuf();
    kovra::server::ProgramStart start = kovra::server::dictionary_start(kovra::platform::Path(argv[2]), word.str());
    for (int i = 4; i < argc; ++i) start.command_line += " " + kovra::desktop::quote_argument(utf8(argv[i]));
    if (auto error = kovra::server::start_program(start)) {
      std::printf("did not start (%s)\n", error->c_str());
      return 1;
    }
    return 0;
  }
  if (cmd == L"post-hotkey" && argc == 3) {
    const DWORD pid = static_cast<DWORD>(num(2));
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    int posted = 0;
    for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te))
      if (te.th32OwnerProcessID == pid && PostThreadMessageW(te.th32ThreadID, WM_HOTKEY, 1, 0)) ++posted;
    CloseHandle(snap);
    std::printf("%d\n", posted);
    return posted ? 0 : 1;
  }
  if (cmd == L"pids" && argc == 3) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe))
      if (_wcsicmp(pe.szExeFile, argv[2]) == 0) std::printf("%lu\n", static_cast<unsigned long>(pe.th32ProcessID));
    CloseHandle(snap);
    return 0;
  }
  return 2;
}

int wmain(int argc, wchar_t** argv) {
  std::vector<wchar_t*> step{argv[0]};
  for (int i = 1; i <= argc; ++i) {
    if (i < argc && std::wstring(argv[i]) != L"then") {
      step.push_back(argv[i]);
      continue;
    }
    if (const int code = command(static_cast<int>(step.size()), step.data())) return code;
    step.resize(1);
  }
  return 0;
}
