// tarnix-shot: freezes the virtual screen into a topmost window and lets the
// user select, annotate, copy or save a region. One UI thread owns the whole
// overlay state.
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auto_test_win.h"
#include "gdi_platform.h"
#include "overlay.h"
#include "shot/files.h"
#include "shot/options.h"
#include "shot/outputs.h"
#include "shot/view/state.h"
#include "system.h"
#include "ui_test.h"

#ifndef WDA_NONE
#define WDA_NONE 0x00000000
#endif
#ifndef WDA_EXCLUDEFROMCAPTURE
#define WDA_EXCLUDEFROMCAPTURE 0x00000011
#endif

#ifdef TARNIX_SHOT_TEST_HOOKS
namespace shot {
// The test build drives a started overlay from its environment.
void run_test_hooks(HWND window);
void run_test_script(HWND window);
void linger_for_tests();
}  // namespace shot
#endif

namespace shot {

namespace {

constexpr wchar_t kClassName[] = L"TarnixShot";

void register_shot_class(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = shot_wnd_proc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_CROSS);
  wc.lpszClassName = kClassName;
  ::RegisterClassExW(&wc);  // already registered: fine
}

double unix_seconds_now() {
  FILETIME ft{};
  ::GetSystemTimePreciseAsFileTime(&ft);
  const unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  constexpr unsigned long long kEpoch = 116444736000000000ULL;  // 1970-01-01 in 100 ns ticks
  if (ticks < kEpoch) return 0.0;
  return static_cast<double>(ticks - kEpoch) / 1e7;
}

// The first window of a thread costs the window system more than any later
// one (its per-thread connection and input state are set up then): a window
// that is never shown takes that cost before the wait. Its class is not the
// overlay's, so the one-overlay rule never sees it, and it is gone before
// the wait, which reads no messages.
void warm_up_windows(HINSTANCE instance) {
  HWND w =
      ::CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
  if (w) ::DestroyWindow(w);
}

int interactive(HINSTANCE instance, bool resident) {
  if (::FindWindowW(kClassName, nullptr)) return 0;  // one overlay at a time
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  register_shot_class(instance);
  const int vx = ::GetSystemMetrics(SM_XVIRTUALSCREEN), vy = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int vw = ::GetSystemMetrics(SM_CXVIRTUALSCREEN), vh = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
  HWND window = ::CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kClassName, L"Tarnix输入法截图",
                                  WS_POPUP, vx, vy, vw, vh, nullptr, nullptr, instance, nullptr);
  if (!window) return 0;
  // Nearly invisible and left out of the capture until the frozen frame is
  // ready: the user sees no flash of an empty window.
  ::SetLayeredWindowAttributes(window, 0, 1, LWA_ALPHA);
  ::SetWindowDisplayAffinity(window, WDA_EXCLUDEFROMCAPTURE);
  ::ShowWindow(window, SW_SHOW);
  const bool foreground = ::SetForegroundWindow(window) != 0;
  ::SetFocus(window);
  const auto t1 = Clock::now();

  auto cap = capture_screen();
  if (!cap) return 0;
  const auto t2 = Clock::now();
  auto state = ShotState::create(cap->x, cap->y, cap->width, cap->height, std::move(cap->pixels), false,
                                 std::make_unique<GdiPlatform>());
  if (!state) return 0;
  state->render();
  state_cell().state = std::move(state);

  ::SetWindowLongPtrW(window, GWL_EXSTYLE, ::GetWindowLongPtrW(window, GWL_EXSTYLE) & ~WS_EX_LAYERED);
  ::SetWindowDisplayAffinity(window, WDA_NONE);
  ::InvalidateRect(window, nullptr, FALSE);
  ::UpdateWindow(window);
  const auto t3 = Clock::now();

  auto ms = [](Clock::duration d) {
    const double v = std::chrono::duration<double, std::milli>(d).count();
    return v > 0.0 ? v : 0.0;
  };
  const double a = ms(t1 - t0), b = ms(t3 - t0), c = ms(t2 - t0) - ms(t1 - t0);
  append_log(log_line(unix_seconds_now(), ::GetCurrentProcessId(),
                      startup_line(cap->width, cap->height, a, b, c > 0.0 ? c : 0.0, resident, !foreground)));

#ifdef TARNIX_SHOT_TEST_HOOKS
  run_test_hooks(window);
#endif

  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}

}  // namespace

#ifdef TARNIX_SHOT_TEST_HOOKS
// TARNIX_SHOT_TEST_DISK_FULL (bytes): the disk takes only that many more
// bytes. Then plays TARNIX_SHOT_TEST_SCRIPT, then sets a selection from
// TARNIX_SHOT_TEST_SELECTION ("l,t,r,b") and finishes it as Enter would: the
// crop goes to the clipboard and the program ends.
void run_test_hooks(HWND window) {
  if (const wchar_t* bytes = _wgetenv(L"TARNIX_SHOT_TEST_DISK_FULL"))
    set_write_budget_for_testing(static_cast<std::size_t>(_wtoi64(bytes)));
  run_test_script(window);
  const wchar_t* sel = _wgetenv(L"TARNIX_SHOT_TEST_SELECTION");
  if (!sel) return;
  int l = 0, t = 0, r = 0, b = 0;
  if (swscanf(sel, L"%d,%d,%d,%d", &l, &t, &r, &b) != 4) return;
  with_state([&](ShotState& s) {
    s.selection = R{l, t, r, b};
    s.selection_done = true;
    s.layout_toolbar();
    s.render();
    return 0;
  });
  run_action(window, ShotAction{ShotAction::Done{}});
}

// TARNIX_SHOT_TEST_SAVE_AS answers the save dialog without showing it.
std::optional<std::filesystem::path> save_path_for_tests() {
  const wchar_t* path = _wgetenv(L"TARNIX_SHOT_TEST_SAVE_AS");
  if (!path || !*path) return std::nullopt;
  return std::filesystem::path(path);
}

// Keeps the process alive after a copy until the file that
// TARNIX_SHOT_TEST_LINGER_UNTIL names exists, at most
// TARNIX_SHOT_TEST_LINGER_MS (the test's hang guard), so that a test reads
// the clipboard while its owner still lives (Wine may drop a clipboard whose
// owner has just ended).
void linger_for_tests() {
  const wchar_t* file = _wgetenv(L"TARNIX_SHOT_TEST_LINGER_UNTIL");
  const wchar_t* ms = _wgetenv(L"TARNIX_SHOT_TEST_LINGER_MS");
  if (!file || !ms) return;
  const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(_wtoi(ms));
  while (::GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES && ::GetTickCount64() < end) ::Sleep(20);
}
#endif

int shot_main() {
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; argv && i < argc; ++i) args.push_back(from_wide(argv[i]));
  if (argv) ::LocalFree(argv);
  const Options options = parse_options(args);
  HINSTANCE instance = ::GetModuleHandleW(nullptr);

  switch (options.mode) {
    case Mode::UiTest:
      return run_ui_test(to_wide(options.folder));
    case Mode::AutoTest:
      return run_auto_test(to_wide(options.folder));
    case Mode::Resident: {
      // Warm up before waiting, so that only the window, the capture and the
      // first frame remain after the signal.
      register_shot_class(instance);
      if (auto warm = create_canvas_dc(16, 16)) destroy_canvas_dc(*warm);
      warm_up_windows(instance);
      if (!wait_for_go(options.owner_pid)) return 0;
      return interactive(instance, true);
    }
    case Mode::Plain:
      break;
  }
  return interactive(instance, false);
}

}  // namespace shot

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  shot::shot_main();
  return 0;
}
