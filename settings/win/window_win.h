// The application shell of both settings windows: a Win32 window with an
// OpenGL context, Dear ImGui's Win32 and OpenGL 3 backends, the fonts and
// styles of the settings program, the system's light or dark theme followed
// live, the window's DPI, the frame's key events, and --screenshot.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "settings/capture.h"
#include "settings/view/ui.h"

namespace kovra::settings {

// What runs inside the window, one frame at a time.
class WindowContent {
 public:
  virtual ~WindowContent() = default;
  virtual void frame(Ui& ui) = 0;
  // Nothing in progress: counts towards the screenshot's quiet frames.
  virtual bool quiet() const = 0;
  // A job runs: another frame within 100 ms even without input.
  virtual bool busy() const { return !quiet(); }
  // How soon that frame comes, in milliseconds.
  virtual unsigned busy_wait_ms() const { return 100; }
  // What the window shows can change without a message to it (a key in
  // another application): every this many milliseconds an idle window asks
  // outdated(), and draws a frame only when it answers true. 0: never.
  virtual unsigned watch_ms() const { return 0; }
  virtual bool outdated() const { return false; }
  // The program ends now with code 0 (an installer or the uninstaller started).
  virtual bool exit_requested() const { return false; }
};

struct WindowSpec {
  std::wstring title;
  int width = 0, height = 0;          // inner size in points
  int min_width = 0, min_height = 0;  // inner size in points
  std::optional<std::string> screenshot;
  ScreenshotClock clock = ScreenshotClock::settings_window();
};

// Opens the window and runs it until it closes; `make` builds its content
// once the window, the toolkit's context and its styles exist (the OpenGL
// context, the renderer and the font atlas may still be in the making:
// nothing may draw before the first frame). 0 when it closed; 1 when the
// window could not be made (the reason on standard error).
int run_window(WindowSpec spec, const std::function<std::unique_ptr<WindowContent>(Ui&)>& make);

}  // namespace kovra::settings
