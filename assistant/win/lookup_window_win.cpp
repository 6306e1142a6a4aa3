// The look-up thread and its two windows, the icon by the selection and the
// popup with its answer: showing, hiding and placing them, and the window
// procedure that takes the worker's finds, the clicks and speech's answers.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "assistant/lookup.h"
#include "assistant_win.h"
#include "desktop/win/monitor.h"
#include "kovra/base/threads.h"
#include "lookup_actions_win.h"
#include "lookup_paint_win.h"
#include "lookup_state_win.h"

namespace kovra::server {

namespace {

// Set only by lookup_window_thread while its message loop runs, so on any other thread Borrow
// finds nothing.
thread_local LookupState* t_state = nullptr;

}  // namespace

// Takes the state only when no handler holds it. A message delivered synchronously from inside a
// handler's Win32 call finds busy set, gets null and does nothing.
Borrow::Borrow() : s_(t_state && !t_state->busy ? t_state : nullptr) {
  if (s_) s_->busy = true;
}

Borrow::~Borrow() {
  if (s_) s_->busy = false;
}

// Besides hiding both windows, this gives up the Escape hot key, so Escape reaches other programs
// again.
void lookup_hide(LookupState& s) {
  s.icon_shown = false;
  s.popup_shown = false;
  ShowWindow(s.icon, SW_HIDE);
  ShowWindow(s.popup, SW_HIDE);
  if (s.escape_registered) {
    UnregisterHotKey(s.popup, 1);
    s.escape_registered = false;
  }
}

void lookup_show_icon(LookupState& s, Point at) {
  const Rect r = icon_rect(at.x, at.y, s.scale);
  ShowWindow(s.popup, SW_HIDE);
  // SWP_NOACTIVATE keeps the focus, and with it the selection, in the application being read.
  SetWindowPos(s.icon, HWND_TOPMOST, r.left, r.top, r.width(), r.height(), SWP_SHOWWINDOW | SWP_NOACTIVATE);
  s.icon_shown = true;
  s.icon_rect = r;
  s.popup_shown = false;
  InvalidateRect(s.icon, nullptr, TRUE);
  // Timer 1 hides the icon after 4 s unless it is clicked first; the click kills the timer.
  SetTimer(s.icon, 1, 4000, nullptr);
}

void lookup_show_popup(LookupState& s) {
  // The word is looked up only when the popup opens, using whatever word data has loaded by then.
  s.answer = lookup_selection(s.data.get(), s.selection);
  const auto lines = lookup_popup_lines(s.selection, s.answer);
  const PopupSize size = popup_size(lines, s.scale);
  const std::optional<Rect> icon = s.icon_shown ? std::optional<Rect>(s.icon_rect) : std::nullopt;
  // The popup is anchored to the icon when it is shown. Otherwise it is placed on the work area of
  // the monitor at the screen origin.
  const Rect r = place_popup(icon, size, win::work_area_at(icon ? Point{icon->left, icon->top} : Point{0, 0}), s.scale);
  ShowWindow(s.icon, SW_HIDE);
  SetWindowPos(s.popup, HWND_TOPMOST, r.left, r.top, r.width(), r.height(), SWP_SHOWWINDOW | SWP_NOACTIVATE);
  s.icon_shown = false;
  s.popup_shown = true;
  s.popup_rect = r;
  InvalidateRect(s.popup, nullptr, TRUE);
  // Escape is held only while the popup is shown. If registering fails, the flag stays false and
  // the next show tries again.
  if (!s.escape_registered) s.escape_registered = RegisterHotKey(s.popup, 1, MOD_NOREPEAT, VK_ESCAPE) != 0;
  lookup_log("lookup: popup with " + std::to_string(s.answer.results.size()) + " results");
}

namespace {

// ---- the window procedure ----

LRESULT CALLBACK lookup_wnd_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT cr;
      GetClientRect(w, &cr);
      Borrow b;
      if (LookupState* s = b.get()) {
        const Rect client{cr.left, cr.top, cr.right, cr.bottom};
        if (w == s->icon) {
          lookup_paint_icon(dc, client, s->scale);
        } else {
          // The buttons are stored on every paint, so WM_LBUTTONUP tests the rectangles that were
          // actually drawn.
          s->buttons = lookup_paint_popup(dc, client, lookup_popup_lines(s->selection, s->answer), s->scale);
        }
      }
      EndPaint(w, &ps);
      return 0;
    }
    case WM_MOUSEACTIVATE:
      // Clicking the windows never activates them, so the other application keeps its focus.
      return MA_NOACTIVATE;
    case WM_TIMER: {
      // Each timer fires once: it is killed here, and the window it belongs to is hidden.
      KillTimer(w, wp);
      ShowWindow(w, SW_HIDE);
      Borrow b;
      if (LookupState* s = b.get(); s && w == s->icon) s->icon_shown = false;
      return 0;
    }
    case WM_LBUTTONUP: {
      Borrow b;
      LookupState* s = b.get();
      if (!s) return 0;
      // The casts to short keep coordinates signed, as the client point arrives in the two 16-bit
      // halves of lp.
      const Point p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      if (w == s->icon) {
        KillTimer(s->icon, 1);
        lookup_show_popup(*s);
      } else if (s->buttons.read.contains(p)) {
        read_aloud(*s);
      } else if (s->buttons.more.contains(p)) {
        open_dictionary(*s);
      }
      return 0;
    }
    // The Escape hot key and the hook's kHideLookup both close the look-up.
    case WM_HOTKEY:
    case kHideLookup: {
      Borrow b;
      if (LookupState* s = b.get()) lookup_hide(*s);
      return 0;
    }
    case kNewSelection: {
      Borrow b;
      LookupState* s = b.get();
      if (!s) return 0;
      // take empties the slot, so a kNewSelection whose find was already taken shows nothing.
      if (auto pending = g_pending.take()) {
        s->selection = std::move(pending->first);
        lookup_show_icon(*s, pending->second);
      }
      return 0;
    }
    case kSpoken: {
      // Ownership of the Spoken is taken before Borrow, so it is freed even when the state is busy
      // or absent.
      std::unique_ptr<Spoken> answer(reinterpret_cast<Spoken*>(lp));
      Borrow b;
      if (LookupState* s = b.get()) spoken(*s, std::move(answer));
      return 0;
    }
    default:
      return DefWindowProcW(w, msg, wp, lp);
  }
}

// The tool-window and no-activate styles keep the windows off the taskbar and away from the focus.
// The position and size are set later by SetWindowPos.
HWND make_window(const wchar_t* cls, const wchar_t* title, int w, int h) {
  return CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, cls, title, WS_POPUP, 0, 0, w, h, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

void lookup_window_thread(ServerState& state, platform::Path exe_folder) {
  // Per-monitor awareness makes GetDpiForWindow give the monitor's DPI. If it fails, this is
  // logged and the thread goes on.
  if (!SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
    lookup_log("lookup: per-monitor DPI awareness not set");
  HINSTANCE module = GetModuleHandleW(nullptr);
  // Both classes share the window procedure and the hand cursor; only the popup gets a drop
  // shadow.
  for (const auto& [name, style] :
       {std::pair{L"TarnixLookupIcon", UINT{0}}, std::pair{L"TarnixLookupPopup", UINT{CS_DROPSHADOW}}}) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = lookup_wnd_proc;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
  }
  LookupState s;
  s.icon = make_window(L"TarnixLookupIcon", L"\x67E5", 22, 22);
  s.popup = make_window(L"TarnixLookupPopup", L"\x5212\x8BCD\x7FFB\x8BD1", 360, 200);
  if (!s.icon || !s.popup) {
    lookup_log("lookup: windows not created");
    return;
  }
  auto cell = std::make_shared<IconCell>();
  cell->icon = s.icon;
  const UINT dpi = GetDpiForWindow(s.icon);
  // 96 DPI counts as scale 1, so 144 DPI gives 1.5. A DPI of 0 is treated as 96.
  s.scale = (dpi ? dpi : 96) / 96.0;
  s.exe_folder = std::move(exe_folder);
  t_state = &s;
  // A thread timer every 2 s wakes GetMessageW, so follow runs at least that often and notices a
  // changed setting or a lost hook.
  SetTimer(nullptr, 0, 2000, nullptr);
  LookupHook hook(module);
  for (;;) {
    hook.follow(state, s, cell);
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // Both WM_QUIT (0) and an error (-1) end the loop.
    if (got == 0 || got == -1) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The hook is unhooked before t_state is cleared, since the hook procedure reaches the state
  // through Borrow.
  hook.release();
  t_state = nullptr;
}

}  // namespace

// exe_folder is copied into the thread. state is captured by reference and must outlive the
// look-up thread.
void start_lookup(ServerState& state, const platform::Path& exe_folder) {
  (void)spawn_detached([&state, exe_folder] { lookup_window_thread(state, exe_folder); });
}

}  // namespace kovra::server
