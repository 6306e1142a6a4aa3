// What the hand-written Windows test drivers share: a table of commands read
// from the command line, waits that end as soon as their condition holds,
// and pictures of what the screen shows, written as PNG. The drivers are
// small programs the Wine scripts run between the steps of a scenario; each
// one lists its commands once, in a table, and this part reads them.
// Needs no test framework.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/win/dib.h"
#include "kovra/base/platform.h"
#include "kovra/base/result.h"

namespace kovra::testing {

// ---- commands ----

// The words of one command after its name, UTF-8.
class Args {
 public:
  explicit Args(std::span<const std::string> words) : words_(words) {}
  std::size_t size() const { return words_.size(); }
  // The word, or "" past the end.
  const std::string& text(std::size_t i) const;
  std::wstring wide(std::size_t i) const;
  platform::Path path(std::size_t i) const;
  // The whole number the word starts with; 0 when there is none.
  int integer(std::size_t i) const;
  // The decimal number the word starts with (0 when none), or `absent`
  // past the end.
  double number(std::size_t i, double absent) const;
  // The words from i on.
  std::span<const std::string> rest(std::size_t i) const;

 private:
  std::span<const std::string> words_;
};

inline constexpr std::size_t kAnyCount = std::numeric_limits<std::size_t>::max();

struct Command {
  std::string_view name;
  std::size_t min_words = 0;  // after the name
  std::size_t max_words = 0;  // kAnyCount: no limit
  // The exit code: 0 goes on to the next command.
  std::function<int(const Args&)> run;
};

// The program's arguments as UTF-8, its own name left out: those wmain got,
// or (for a wWinMain) those of the process's command line.
std::vector<std::string> program_arguments(int argc, wchar_t** argv);
std::vector<std::string> program_arguments();

// Runs the commands of `words` one after the other, separated by "then",
// in this one process (a window that shows for a few seconds is found and
// clicked however slowly a new process would start), until one answers
// other than 0: that answer is the program's. A name not in the table, a
// number of words outside the command's range, or no command at all
// answers 2.
int run_commands(std::span<const std::string> words, std::span<const Command> table);

// ---- waits ----

// Looks every `step` until `done` holds (true) or `seconds` have passed
// (false, after one last look); 0 seconds looks once.
bool wait_for(double seconds, std::chrono::milliseconds step, const std::function<bool()>& done);
// Runs this thread's message loop until `done` holds, or the hang guard has
// passed.
bool run_messages_until(const std::function<bool()>& done);

// ---- pictures ----

// What the screen shows in the rectangle (screen coordinates); empty when
// it cannot be read.
win::Picture screen_picture(const RECT& r);
// The window's rectangle as a person sees it, whatever lies on top.
win::Picture window_picture(HWND w);
// Writes the picture as an opaque PNG.
Status write_png(const platform::Path& file, const win::Picture& picture);
// Waits until two looks at the window agree and show more than one colour
// (it has painted), then writes that picture; false when it never settles
// within the hang guard or cannot be written.
bool write_settled_png(HWND w, const platform::Path& file);

}  // namespace kovra::testing
