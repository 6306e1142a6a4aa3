// The text service's two windows on each application thread: the candidate
// panel and the mode badge. The key path never lays out or paints: it stores
// the newest request of the thread and posts WM_APP+1 to the window (one
// message at a time per window); the window lays itself out when the
// message arrives, so a burst of keys costs one layout. Everything here is
// per thread and runs on the thread that owns the windows.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kovra/input/events.h"
#include "tip/view/panel_layout.h"

namespace kovra::tip {

inline constexpr UINT kUpdateMessage = WM_APP + 1;
// Either window answers it with the microseconds this thread's windows spent
// laying themselves out (measuring and arranging, before moving or painting
// anything) since it was last asked: a benchmark tells the layout from the
// window system's work with it.
inline constexpr UINT kLayoutTimeMessage = WM_APP + 2;
inline constexpr const wchar_t* kPanelClass = L"TarnixPanel";
inline constexpr const wchar_t* kBadgeClass = L"TarnixBadge";

using KeySender = std::function<void(const Event&)>;

// Replaces the thread's key sender (none after deactivation).
void set_key_sender(std::optional<KeySender> sender);
// A click on the panel, sent as the key it stands for.
void call_key_sender(const Event& event);

// The panel for a ShowPanel action, at the caret the last edit session read.
void panel_show(const Panel& panel, const Rect& caret, bool vertical, std::int32_t font_px);
// Hides the panel when the thread has its windows (never creates them).
void panel_hide_if_shown();
// The badge for an Indicator action.
void badge_show(std::string_view text, const Rect& caret);

// The last laid-out panel of this thread, for tests and the host's checks.
std::optional<PanelView> panel_view_copy();

// Exposed for tests of the windows.
struct WindowPair {
  HWND panel = nullptr;
  HWND badge = nullptr;
};
WindowPair ui_windows();
bool ui_windows_exist();
// The windows of this module alive in the process, on every thread (they
// live until their thread ends).
long ui_live_windows();
HFONT ui_font(std::int32_t px, bool bold, HDC dc);
TextSize text_extent(HDC dc, std::string_view text);
// Shows the window at this place and size, moving nothing when it is
// already there; true when it was moved, sized or shown, and so will be
// painted whole.
bool place_window(HWND hwnd, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
PanelPalette read_panel_palette();

}  // namespace kovra::tip
