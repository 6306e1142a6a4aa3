// settings_switch_driver.exe COMMAND [then COMMAND...]: a key in another
// application meeting the open settings window, for the Wine scripts. The
// window is found by its title; points are in its client area, as in its
// own screenshots.
//   offer NAME on|off                 the user's choice of the switch of that
//                                     name (its name on the pipe), now, in the
//                                     home of the data folder of TARNIX_DATA
//   shows TITLE X Y RRGGBB PICTURE    waits until the window shows that colour
//                                     (within 8 a channel) at the point, then
//                                     writes its client area; 1 when it never
//                                     does within the hang guard
//   click TITLE X Y                   a user's left click at the point, through
//                                     SendInput: the pointer moves there, the
//                                     button goes down and comes up, each once
//                                     the window has drawn a frame after the
//                                     step before
//   close TITLE                       asks the window to close
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "ipc/pipe.h"
#include "ipc/switch_home.h"
#include "testing/hang_guard.h"
#include "testing/win/driver.h"

namespace kovra::settings {
namespace {

using kovra::testing::Args;

int offer(const Args& a) {
  std::shared_ptr<ipc::SwitchHome> home = ipc::switch_home_open(ipc::switch_home_name(ipc::pipe_name()));
  if (!home) return 1;
  for (const SwitchRow& row : kSwitchRows) {
    if (row.name != a.text(0)) continue;
    const double now = platform::now_unix();
    return home->offer(row.id, Choice{a.text(1) == "on", now}, now) ? 0 : 1;
  }
  return 2;
}

// The window's client area as the screen shows it.
win::Picture client_picture(HWND w) {
  RECT r{};
  POINT origin{0, 0};
  if (!::GetClientRect(w, &r) || !::ClientToScreen(w, &origin)) return {};
  ::OffsetRect(&r, origin.x, origin.y);
  return kovra::testing::screen_picture(r);
}

bool close_to(std::uint32_t got, std::uint32_t wanted) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int g = static_cast<int>((got >> shift) & 0xFF), w = static_cast<int>((wanted >> shift) & 0xFF);
    if (std::abs(g - w) > 8) return false;
  }
  return true;
}

int shows(const Args& a) {
  const int x = a.integer(1), y = a.integer(2);
  const auto wanted = static_cast<std::uint32_t>(std::strtoul(a.text(3).c_str(), nullptr, 16));
  win::Picture seen;
  const bool shown = kovra::testing::wait_for(kovra::testing::hang_guard_seconds(), std::chrono::milliseconds(50), [&] {
    HWND w = ::FindWindowW(nullptr, a.wide(0).c_str());
    if (!w) return false;
    seen = client_picture(w);
    return x >= 0 && y >= 0 && x < seen.width && y < seen.height &&
           close_to(seen.bgra[static_cast<std::size_t>(y) * seen.width + x], wanted);
  });
  // What the window showed last, also when it never showed the colour.
  if (seen.width > 0) (void)kovra::testing::write_png(a.path(4), seen);
  return shown ? 0 : 1;
}

// The window reads the mouse once a frame: a press and its release taken
// between the same two frames make no click. Its thread takes messages only
// between frames, and answers a message sent to it when it takes them next:
// the first answer comes from the loop that takes the input sent before it
// (or a later one), the second, but for a narrow race, from a loop after the
// frame that followed. The moment the button is held covers that race.
bool drawn_after_input(HWND w) {
  const UINT guard_ms = static_cast<UINT>(kovra::testing::hang_guard_seconds() * 1000.0);
  DWORD_PTR answer = 0;
  for (int i = 0; i < 2; ++i)
    if (!::SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_NORMAL, guard_ms, &answer)) return false;
  return true;
}

bool send_mouse(DWORD flags, POINT at = {}) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_MOVE) {
    // Absolute coordinates run from 0 to 65535 over the primary screen.
    const int cx = ::GetSystemMetrics(SM_CXSCREEN), cy = ::GetSystemMetrics(SM_CYSCREEN);
    in.mi.dx = (at.x * 65535 + cx / 2) / (cx - 1);
    in.mi.dy = (at.y * 65535 + cy / 2) / (cy - 1);
    in.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
  }
  return ::SendInput(1, &in, sizeof in) == 1;
}

int click(const Args& a) {
  HWND w = ::FindWindowW(nullptr, a.wide(0).c_str());
  POINT at{a.integer(1), a.integer(2)};
  if (!w || !::ClientToScreen(w, &at)) return 1;
  if (!send_mouse(MOUSEEVENTF_MOVE, at) || !drawn_after_input(w) || !send_mouse(MOUSEEVENTF_LEFTDOWN)) return 1;
  // As under a person's finger, the button stays down a moment.
  ::Sleep(100);
  return drawn_after_input(w) && send_mouse(MOUSEEVENTF_LEFTUP) && drawn_after_input(w) ? 0 : 1;
}

int close_window(const Args& a) {
  HWND w = ::FindWindowW(nullptr, a.wide(0).c_str());
  return w && ::PostMessageW(w, WM_CLOSE, 0, 0) ? 0 : 1;
}

}  // namespace
}  // namespace kovra::settings

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace kovra::settings;
  const kovra::testing::Command commands[] = {
      {"offer", 2, 2, offer},
      {"shows", 5, 5, shows},
      {"click", 3, 3, click},
      {"close", 1, 1, close_window},
  };
  return kovra::testing::run_commands(kovra::testing::program_arguments(), commands);
}
