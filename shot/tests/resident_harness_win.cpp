// resident_harness: plays the engine server's side of the screenshot
// program's resident mode in the Wine tests.
//   owner PIDFILE STOPFILE  writes its process id to PIDFILE, holds the go
//                           event open (as the server does) and lives until
//                           STOPFILE exists
//   go                      sets the go event once
//   held                    exit 0 when some other process holds the
//                           resident mutex, 1 when nobody does
//   ended PID               waits until that process has ended (exit 0), at
//                           most the hang guard (exit 1)
//   paint X Y W H RRGGBB READYFILE STOPFILE
//                           shows a topmost window of one colour there
//                           until STOPFILE exists: a known screen to capture;
//                           writes READYFILE once the screen shows it
//   windows EXE             prints how many top-level windows, shown or not,
//                           the running processes of that file name own
//                           (windows answered for each, by a sent message
//                           with the hang guard as its timeout, in a second
//                           figure)
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <set>
#include <string>

#include "testing/hang_guard.h"
#include "testing/win/driver.h"

namespace {

using kovra::testing::Args;
using kovra::testing::Command;

constexpr wchar_t kGo[] = L"Local\\TarnixShotGo";
constexpr wchar_t kResident[] = L"Local\\TarnixShotResident";

bool exists(const wchar_t* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

struct Painted {
  COLORREF colour;
  POINT middle;
  std::wstring ready;
  std::wstring stop;
  bool told = false;
};

LRESULT CALLBACK paint_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER) {
    auto& p = *reinterpret_cast<Painted*>(::GetWindowLongPtrW(w, GWLP_USERDATA));
    if (!p.told) {
      // What a capture of the screen would see there now.
      HDC screen = ::GetDC(nullptr);
      const COLORREF seen = ::GetPixel(screen, p.middle.x, p.middle.y);
      ::ReleaseDC(nullptr, screen);
      if (seen == p.colour) {
        if (FILE* f = _wfopen(p.ready.c_str(), L"w")) {
          std::fclose(f);
          p.told = true;
        }
      }
    }
    if (exists(p.stop.c_str())) ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(w, msg, wp, lp);
}

int paint(const Args& a) {
  const int x = a.integer(0), y = a.integer(1), width = a.integer(2), height = a.integer(3);
  const unsigned long rgb = std::wcstoul(a.wide(4).c_str(), nullptr, 16);
  WNDCLASSW wc{};
  wc.lpfnWndProc = paint_proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  static Painted painted{
      RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF), {x + width / 2, y + height / 2}, a.wide(5), a.wide(6)};
  wc.hbrBackground = ::CreateSolidBrush(painted.colour);
  wc.lpszClassName = L"TarnixTestPaint";
  ::RegisterClassW(&wc);
  HWND w = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, x, y,
                             width, height, nullptr, nullptr, wc.hInstance, nullptr);
  if (!w) return 1;
  ::SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&painted));
  ::UpdateWindow(w);
  ::SetTimer(w, 1, 50, nullptr);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
  return 0;
}

struct WindowCount {
  std::set<DWORD> pids;
  int windows = 0, answered = 0;
};

BOOL CALLBACK count_window(HWND w, LPARAM lp) {
  auto& c = *reinterpret_cast<WindowCount*>(lp);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(w, &pid);
  if (c.pids.count(pid)) {
    ++c.windows;
    DWORD_PTR result = 0;
    const auto guard = static_cast<UINT>(kovra::testing::hang_guard_seconds() * 1000);
    if (::SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, guard, &result)) ++c.answered;
  }
  return TRUE;
}

int count_windows(const Args& a) {
  const std::wstring exe = a.wide(0);
  WindowCount c;
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 1;
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof(pe);
  for (BOOL more = ::Process32FirstW(snap, &pe); more; more = ::Process32NextW(snap, &pe))
    if (_wcsicmp(pe.szExeFile, exe.c_str()) == 0) c.pids.insert(pe.th32ProcessID);
  ::CloseHandle(snap);
  ::EnumWindows(count_window, reinterpret_cast<LPARAM>(&c));
  std::printf("%d %d\n", c.windows, c.answered);
  return 0;
}

int owner(const Args& a) {
  HANDLE go = ::CreateEventW(nullptr, FALSE, FALSE, kGo);
  if (!go) return 3;
  FILE* f = _wfopen(a.wide(0).c_str(), L"w");
  if (!f) return 3;
  std::fprintf(f, "%lu\n", static_cast<unsigned long>(::GetCurrentProcessId()));
  std::fclose(f);
  const std::wstring stop = a.wide(1);
  while (!exists(stop.c_str())) ::Sleep(50);
  return 0;
}

int go(const Args&) {
  HANDLE go = ::CreateEventW(nullptr, FALSE, FALSE, kGo);
  if (!go || !::SetEvent(go)) return 1;
  ::CloseHandle(go);
  return 0;
}

int held(const Args&) {
  HANDLE m = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kResident);
  if (!m) return 1;
  const DWORD r = ::WaitForSingleObject(m, 0);
  if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ::ReleaseMutex(m);
  ::CloseHandle(m);
  return r == WAIT_TIMEOUT ? 0 : 1;
}

int ended(const Args& a) {
  HANDLE p = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::wcstoul(a.wide(0).c_str(), nullptr, 10)));
  if (!p) return 0;  // gone already
  const DWORD r = ::WaitForSingleObject(p, static_cast<DWORD>(kovra::testing::hang_guard_seconds() * 1000));
  ::CloseHandle(p);
  return r == WAIT_OBJECT_0 ? 0 : 1;
}

const Command kCommands[] = {
    {"owner", 2, 2, owner}, {"go", 0, kovra::testing::kAnyCount, go}, {"held", 0, kovra::testing::kAnyCount, held},
    {"ended", 1, 1, ended}, {"windows", 1, 1, count_windows},         {"paint", 7, 7, paint},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  return kovra::testing::run_commands(kovra::testing::program_arguments(argc, argv), kCommands);
}
