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

namespace {

constexpr wchar_t kGo[] = L"Local\\TarnixShotGo";
constexpr wchar_t kResident[] = L"Local\\TarnixShotResident";

bool exists(const wchar_t* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

struct Painted {
  COLORREF colour;
  POINT middle;
  const wchar_t* ready;
  const wchar_t* stop;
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
        if (FILE* f = _wfopen(p.ready, L"w")) {
          std::fclose(f);
          p.told = true;
        }
      }
    }
    if (exists(p.stop)) ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(w, msg, wp, lp);
}

int paint(int x, int y, int width, int height, unsigned long rgb, const wchar_t* ready, const wchar_t* stop) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = paint_proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  static Painted painted{
      RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF), {x + width / 2, y + height / 2}, ready, stop};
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

int count_windows(const wchar_t* exe) {
  WindowCount c;
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 1;
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof(pe);
  for (BOOL more = ::Process32FirstW(snap, &pe); more; more = ::Process32NextW(snap, &pe))
    if (_wcsicmp(pe.szExeFile, exe) == 0) c.pids.insert(pe.th32ProcessID);
  ::CloseHandle(snap);
  ::EnumWindows(count_window, reinterpret_cast<LPARAM>(&c));
  std::printf("%d %d\n", c.windows, c.answered);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring cmd = argv[1];
  if (cmd == L"owner" && argc == 4) {
    HANDLE go = ::CreateEventW(nullptr, FALSE, FALSE, kGo);
    if (!go) return 3;
    FILE* f = _wfopen(argv[2], L"w");
    if (!f) return 3;
    std::fprintf(f, "%lu\n", static_cast<unsigned long>(::GetCurrentProcessId()));
    std::fclose(f);
    while (!exists(argv[3])) ::Sleep(50);
    return 0;
  }
  if (cmd == L"go") {
    HANDLE go = ::CreateEventW(nullptr, FALSE, FALSE, kGo);
    if (!go || !::SetEvent(go)) return 1;
    ::CloseHandle(go);
    return 0;
  }
  if (cmd == L"held") {
    HANDLE m = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kResident);
    if (!m) return 1;
    const DWORD r = ::WaitForSingleObject(m, 0);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ::ReleaseMutex(m);
    ::CloseHandle(m);
    return r == WAIT_TIMEOUT ? 0 : 1;
  }
  if (cmd == L"ended" && argc == 3) {
    HANDLE p = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    if (!p) return 0;  // gone already
    const DWORD r = ::WaitForSingleObject(p, static_cast<DWORD>(kovra::testing::hang_guard_seconds() * 1000));
    ::CloseHandle(p);
    return r == WAIT_OBJECT_0 ? 0 : 1;
  }
  if (cmd == L"windows" && argc == 3) return count_windows(argv[2]);
  if (cmd == L"paint" && argc == 9) {
    return paint(_wtoi(argv[2]), _wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]), std::wcstoul(argv[6], nullptr, 16),
                 argv[7], argv[8]);
  }
  return 2;
}
