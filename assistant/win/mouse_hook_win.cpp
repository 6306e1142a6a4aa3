// The low-level mouse hook of the look-up: it turns the mouse's buttons into
// the gestures' answers (hide the look-up, or ask the worker for the
// selection), and follows the look-up's setting, switching the hook, the
// word data and the worker on and off with it.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "ipc/pipe.h"
#include "kovra/base/threads.h"
#include "lookup_state_win.h"

namespace kovra::server {

namespace {

LRESULT CALLBACK lookup_mouse_hook_proc(int code, WPARAM wp, LPARAM lp) {
  if (code >= 0) {
    const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lp);
    const Point p{info->pt.x, info->pt.y};
    Borrow b;
    if (LookupState* s = b.get()) {
      ++s->hook_calls;
      const double now = platform::now_monotonic();
      switch (wp) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN: {
          const MouseButton button = wp == WM_LBUTTONDOWN   ? MouseButton::Left
                                     : wp == WM_RBUTTONDOWN ? MouseButton::Right
                                                            : MouseButton::Middle;
          if (s->gestures.button_down(p, button, now, windows_of(*s))) PostMessageW(s->icon, kHideLookup, 0, 0);
          break;
        }
        case WM_LBUTTONUP:
          if (s->gestures.left_button_up(p, now, GetDoubleClickTime() / 1000.0) && s->uia_sender)
            s->uia_sender->send(p);
          break;
        default:
          break;
      }
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

bool lookup_enabled(ServerState& state) {
  std::lock_guard lock(state.engine);
  return state.processor.settings.selection_lookup_enabled;
}

void switch_off(LookupState& s) {
  lookup_hide(s);
  s.data.reset();
  s.uia_sender.reset();
  s.gestures.clear();
}

// Loads the word data on a thread of its own and starts the selection
// worker, the first time the hook is set.
void switch_on(LookupState& s, const std::shared_ptr<IconCell>& cell) {
  auto data = std::make_shared<LookupData>();
  (void)spawn_detached([folder = s.exe_folder, data] {
    std::error_code ec;
    const platform::Path scratch = std::filesystem::temp_directory_path(ec) / "tarnix-lookup";
    const double ms = lookup_load_word_data(ipc::data_dir() / "models", folder, scratch, *data,
                                            [] { return platform::now_monotonic(); });
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", ms);
    lookup_log(std::string("lookup: word list ready in ") + text + " ms");
  });
  s.uia_sender = std::make_unique<UiaSender>(lookup_start_uia_worker(cell));
  s.data = std::move(data);
}

}  // namespace

bool HookWatch::lost(std::uint64_t calls_now) {
  POINT now{};
  if (!GetCursorPos(&now)) return false;
  const bool gone = valid && calls_now == calls && (now.x != cursor.x || now.y != cursor.y);
  *this = HookWatch{true, calls_now, now};
  return gone;
}

void LookupHook::follow(ServerState& state, LookupState& s, const std::shared_ptr<IconCell>& cell) {
  const bool on = lookup_enabled(state);
  if (!on && hook_) {
    UnhookWindowsHookEx(hook_);
    hook_ = nullptr;
    switch_off(s);
    lookup_log("lookup: off");
  }
  if (on && hook_) {
    const bool heard = s.hook_calls != watch_.calls;
    if (watch_.lost(s.hook_calls)) {
      // A program that moves the cursor itself looks the same: say it
      // once while it lasts.
      UnhookWindowsHookEx(hook_);
      hook_ = SetWindowsHookExW(WH_MOUSE_LL, lookup_mouse_hook_proc, module_, 0);
      watch_ = HookWatch{};
      s.hook_calls = 0;
      if (!rehooking_) lookup_log(hook_ ? "lookup: mouse hook set again" : "lookup: mouse hook lost");
      rehooking_ = true;
    } else if (heard) {
      rehooking_ = false;
    }
  }
  if (on && !hook_) {
    hook_ = SetWindowsHookExW(WH_MOUSE_LL, lookup_mouse_hook_proc, module_, 0);
    if (!hook_) {
      if (streak_.failed()) lookup_log("lookup: mouse hook not set");
    } else {
      streak_.succeeded();
      watch_ = HookWatch{};
      s.hook_calls = 0;
      lookup_log("lookup: on (mouse hook set)");
      if (!s.data) switch_on(s, cell);
    }
  }
}

void LookupHook::release() {
  if (hook_) UnhookWindowsHookEx(hook_);
  hook_ = nullptr;
}

}  // namespace kovra::server
