// The look-up thread's state, shared by its files: the windows
// (lookup_window_win.cpp), the mouse hook (mouse_hook_win.cpp) and the
// popup's actions (lookup_actions_win.cpp).
//
// The hook runs on the look-up thread inside GetMessageW; the system takes
// away a low-level hook that keeps the mouse waiting, so nothing on this
// thread blocks: the worker does every read of another application, and
// speech runs on a thread of its own that posts its answer back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "assistant/lookup.h"
#include "desktop/log.h"
#include "kovra/base/platform.h"
#include "selection_reader_win.h"
#include "server/failure_streak.h"
#include "server/state.h"

namespace kovra::server {

inline void lookup_log(const std::string& line) { desktop::log_write("server.log", line); }

// The look-up windows' own messages.
constexpr UINT kNewSelection = WM_APP + 1;
constexpr UINT kHideLookup = WM_APP + 2;
constexpr UINT kSpoken = WM_APP + 3;

struct LookupState {
  std::unique_ptr<UiaSender> uia_sender;
  std::string selection;
  LookupAnswer answer;
  platform::Path exe_folder;
  LookupGestures gestures;
  HWND icon = nullptr;
  HWND popup = nullptr;
  PopupButtons buttons;
  std::shared_ptr<LookupData> data;
  bool icon_shown = false;
  Rect icon_rect;
  bool popup_shown = false;
  Rect popup_rect;
  double scale = 1.0;
  bool escape_registered = false;
  bool speaking = false;
  // Calls of the hook, to notice a hook the system removed.
  std::uint64_t hook_calls = 0;
  bool busy = false;
};

// Lends the look-up thread's state to one handler; a handler reached while
// another holds it (a message sent from inside a handler) does nothing.
class Borrow {
 public:
  Borrow();
  ~Borrow();
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  LookupState* get() const { return s_; }

 private:
  LookupState* s_;
};

inline LookupWindows windows_of(const LookupState& s) {
  return LookupWindows{s.icon_shown, s.icon_rect, s.popup_shown, s.popup_rect};
}

// ---- the windows (lookup_window_win.cpp) ----

void lookup_hide(LookupState& s);
void lookup_show_icon(LookupState& s, Point at);
void lookup_show_popup(LookupState& s);

// ---- the mouse hook (mouse_hook_win.cpp) ----

// The mouse moved between two turns while the hook heard nothing: the
// system took the hook away (it does so silently when a hook keeps it
// waiting).
struct HookWatch {
  bool valid = false;
  std::uint64_t calls = 0;
  POINT cursor{};

  bool lost(std::uint64_t calls_now);
};

// The low-level mouse hook following the look-up's setting: set when it is
// switched on (with the word data and the selection worker), taken away
// when it is switched off, set again when the system took it away.
class LookupHook {
 public:
  explicit LookupHook(HINSTANCE module) : module_(module) {}
  // One turn, before each message the look-up thread waits for.
  void follow(ServerState& state, LookupState& s, const std::shared_ptr<IconCell>& cell);
  void release();

 private:
  HINSTANCE module_;
  HHOOK hook_ = nullptr;
  HookWatch watch_;
  FailureStreak streak_;
  bool rehooking_ = false;
};

}  // namespace kovra::server
