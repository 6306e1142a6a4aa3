// The overlay window's procedure and the actions it carries out, around the
// one ShotState of the UI thread.
#pragma once

#include <windows.h>

#include <memory>

#include "shot/view/state.h"

namespace shot {

// The UI thread's overlay state. An access that finds it in use further up
// the stack (a message handled inside a nested message loop: a dialog, a
// message box, SendMessageW, DestroyWindow) does nothing and yields the
// default, so no access may hold it across such a call.
struct StateCell {
  bool in_use = false;
  std::unique_ptr<ShotState> state;
};
StateCell& state_cell();

template <typename F>
auto with_state(F&& f) -> decltype(f(std::declval<ShotState&>())) {
  using Result = decltype(f(std::declval<ShotState&>()));
  StateCell& cell = state_cell();
  if (cell.in_use || !cell.state) return Result();
  cell.in_use = true;
  struct Release {
    StateCell& c;
    ~Release() { c.in_use = false; }
  } release{cell};
  return f(*cell.state);
}

LRESULT CALLBACK shot_wnd_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp);
// Does not return for the actions that end the process.
void run_action(HWND window, const ShotAction& action);
// Closes the text box, if one is open; with commit its text becomes a
// Text annotation.
void finish_text_box(HWND window, bool commit);

}  // namespace shot
