/*
 * Implements the driver helpers: word access, command dispatch, polling waits and window pictures
 * saved as PNG. run_commands walks the words once and hands each segment between "then" words to
 * run_one. run_one looks up the name and checks the word count before it calls the command.
 * run_messages_until and write_settled_png both use wait_for, with the hang guard as their limit.
 */
#include "testing/win/driver.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>

#include "desktop/png.h"
#include "kovra/base/text.h"
#include "testing/hang_guard.h"

namespace kovra::testing {

const std::string& Args::text(std::size_t i) const {
  // A static empty string lets text return a reference even for an index past the end.
  static const std::string kNone;
  return i < words_.size() ? words_[i] : kNone;
}

std::wstring Args::wide(std::size_t i) const { return platform::widen(text(i)); }

platform::Path Args::path(std::size_t i) const { return platform::path_from_utf8(text(i)); }

// atoi reads leading digits: "12px" gives 12, and "x" or a missing word gives 0.
int Args::integer(std::size_t i) const { return std::atoi(text(i).c_str()); }

double Args::number(std::size_t i, double absent) const {
  // Unlike integer, a word past the end gives absent, while a word that is present but has no
  // number gives 0 from strtod.
  return i < words_.size() ? std::strtod(words_[i].c_str(), nullptr) : absent;
}

std::span<const std::string> Args::rest(std::size_t i) const {
  return i < words_.size() ? words_.subspan(i) : std::span<const std::string>{};
}

std::vector<std::string> program_arguments(int argc, wchar_t** argv) {
  std::vector<std::string> out;
  // Index 0, the program's own name, is skipped.
  for (int i = 1; i < argc; ++i) out.push_back(platform::path_to_utf8(platform::Path(argv[i])));
  return out;
}

std::vector<std::string> program_arguments() {
  int argc = 0;
  // CommandLineToArgvW allocates the array, which is freed with LocalFree once its words are
  // copied.
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return {};
  std::vector<std::string> out = program_arguments(argc, argv);
  LocalFree(argv);
  return out;
}

namespace {

int run_one(std::span<const std::string> step, std::span<const Command> table) {
  if (step.empty()) return 2;
  // Linear search by name; if two entries share a name, the first one in the table wins.
  const auto command = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == step[0]; });
  if (command == table.end()) return 2;
  const std::size_t n = step.size() - 1;
  if (n < command->min_words || n > command->max_words) return 2;
  return command->run(Args(step.subspan(1)));
}

}  // namespace

int run_commands(std::span<const std::string> words, std::span<const Command> table) {
  std::size_t begin = 0;
  // Letting i reach words.size() treats the end as one more separator. Example: "a x then b" runs
  // ["a","x"] and then ["b"]. A leading or trailing "then", two in a row, or no words at all give
  // an empty segment, and run_one answers 2 for it.
  for (std::size_t i = 0; i <= words.size(); ++i) {
    if (i < words.size() && words[i] != "then") continue;
    if (const int code = run_one(words.subspan(begin, i - begin), table)) return code;
    begin = i + 1;
  }
  return 0;
}

bool wait_for(double seconds, std::chrono::milliseconds step, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    Sleep(static_cast<DWORD>(step.count()));
  }
}

bool run_messages_until(const std::function<bool()>& done) {
  // A step of 0 means wait_for never sleeps itself; the pause comes from
  // MsgWaitForMultipleObjects, which returns when input arrives or after 50 ms.
  return wait_for(hang_guard_seconds(), std::chrono::milliseconds(0), [&] {
    if (done()) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    return done();
  });
}

win::Picture screen_picture(const RECT& r) {
  // The picture has the rectangle's size, and BitBlt copies it from the screen starting at the
  // rectangle's top-left corner.
  const int width = r.right - r.left, height = r.bottom - r.top;
  return win::paint_picture(width, height, [&](HDC dc) {
    HDC screen = GetDC(nullptr);
    BitBlt(dc, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
  });
}

win::Picture window_picture(HWND w) {
  RECT r{};
  if (!GetWindowRect(w, &r)) return {};
  return screen_picture(r);
}

Status write_png(const platform::Path& file, const win::Picture& picture) {
  return desktop::save_png(file, desktop::opaque_rgba(picture.width, picture.height, picture.bgra));
}

bool write_settled_png(HWND w, const platform::Path& file) {
  win::Picture last;
  win::Picture now;
  const bool settled = wait_for(hang_guard_seconds(), std::chrono::milliseconds(50), [&] {
    now = window_picture(w);
    // drawn is false when every pixel equals the first one, and also for an empty picture, because
    // any_of over no pixels is false.
    const bool drawn = std::any_of(now.bgra.begin(), now.bgra.end(), [&](std::uint32_t p) { return p != now.bgra[0]; });
    if (drawn && now.width == last.width && now.height == last.height && now.bgra == last.bgra) return true;
    // This look becomes the one the next look is compared with; on success, now is not moved, so
    // it still holds the picture written below.
    last = std::move(now);
    return false;
  });
  // A picture is written only if it settled, so a timeout or a failed save both give false.
  return settled && write_png(file, now).ok();
}

}  // namespace kovra::testing
