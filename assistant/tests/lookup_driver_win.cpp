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

#include "assistant/lookup.h"
#include "desktop/command_line.h"
#include "lookup_actions_win.h"
#include "testing/hang_guard.h"
#include "testing/win/driver.h"

namespace {

using kovra::testing::Args;
using kovra::testing::Command;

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

void click_at(int x, int y) {
  move_to(x, y);
  button(MOUSEEVENTF_LEFTDOWN);
  button(MOUSEEVENTF_LEFTUP);
}

HWND find(const Args& a) { return FindWindowW(a.wide(0).c_str(), nullptr); }

int drag(const Args& a) {
  move_to(a.integer(0), a.integer(1));
  button(MOUSEEVENTF_LEFTDOWN);
  move_to((a.integer(0) + a.integer(2)) / 2, (a.integer(1) + a.integer(3)) / 2);
  move_to(a.integer(2), a.integer(3));
  button(MOUSEEVENTF_LEFTUP);
  return 0;
}

int click(const Args& a) {
  click_at(a.integer(0), a.integer(1));
  return 0;
}

int click_in(const Args& a) {
  HWND w = find(a);
  RECT r;
  if (!w || !IsWindowVisible(w) || !GetWindowRect(w, &r)) return 1;
  const int dx = a.integer(1), dy = a.integer(2);
  click_at(dx < 0 ? r.right + dx : r.left + dx, dy < 0 ? r.bottom + dy : r.top + dy);
  return 0;
}

int key(const Args& a) {
  if (a.text(0) != "escape") return 2;
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = VK_ESCAPE;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof in[0]);
  return 0;
}

int wait_shown(const Args& a, bool want) {
  const double seconds = a.number(1, kovra::testing::hang_guard_seconds());
  const bool reached = kovra::testing::wait_for(seconds, std::chrono::milliseconds(10), [&] {
    HWND w = find(a);
    return (w && IsWindowVisible(w)) == want;
  });
  std::printf("%s %s: %s\n", want ? "wait-visible" : "wait-hidden", a.text(0).c_str(), reached ? "yes" : "no");
  std::fflush(stdout);
  return reached ? 0 : 1;
}

int find_window(const Args& a) {
  HWND w = find(a);
  if (!w || !IsWindowVisible(w)) return 1;
  RECT r;
  GetWindowRect(w, &r);
  std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::fflush(stdout);
  return 0;
}

int shot(const Args& a) {
  HWND w = find(a);
  if (!w) return 1;
  return kovra::testing::write_png(a.path(1), kovra::testing::window_picture(w)) ? 0 : 1;
}

int more(const Args& a) {
  std::ifstream in(a.path(1), std::ios::binary);
  std::ostringstream word;
  word << in.rdbuf();
  kovra::server::ProgramStart start = kovra::server::dictionary_start(a.path(0), word.str());
  for (const std::string& arg : a.rest(2)) start.command_line += " " + kovra::desktop::quote_argument(arg);
  if (auto error = kovra::server::start_program(start)) {
    std::printf("did not start (%s)\n", error->c_str());
    return 1;
  }
  return 0;
}

int post_hotkey(const Args& a) {
  const DWORD pid = static_cast<DWORD>(a.integer(0));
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

int pids(const Args& a) {
  const std::wstring name = a.wide(0);
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe))
    if (_wcsicmp(pe.szExeFile, name.c_str()) == 0) std::printf("%lu\n", static_cast<unsigned long>(pe.th32ProcessID));
  CloseHandle(snap);
  return 0;
}

const Command kCommands[] = {
    {"drag", 4, 4, drag},
    {"click", 2, 2, click},
    {"click-in", 3, 3, click_in},
    {"key", 1, 1, key},
    {"wait-visible", 1, 2, [](const Args& a) { return wait_shown(a, true); }},
    {"wait-hidden", 1, 2, [](const Args& a) { return wait_shown(a, false); }},
    {"find", 1, 1, find_window},
    {"shot", 2, 2, shot},
    {"more", 2, kovra::testing::kAnyCount, more},
    {"post-hotkey", 1, 1, post_hotkey},
    {"pids", 1, 1, pids},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  return kovra::testing::run_commands(kovra::testing::program_arguments(argc, argv), kCommands);
}
