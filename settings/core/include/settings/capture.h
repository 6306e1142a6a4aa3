// When a window started with --screenshot takes its picture: once it has
// been quiet (no job, no pending search) for more than four frames in a row,
// or at the latest after a frame or time limit; then it closes.
#pragma once

#include <cstdint>
#include <limits>

namespace kovra::settings {

class ScreenshotClock {
 public:
  // The settings window: 901 frames; the word-lookup window: 21 seconds.
  static ScreenshotClock settings_window() { return ScreenshotClock(901, std::numeric_limits<double>::infinity()); }
  static ScreenshotClock lookup_window() { return ScreenshotClock(std::numeric_limits<std::uint32_t>::max(), 21.0); }

  // Counts one frame; true in the one frame whose picture is to be taken.
  bool frame(bool quiet, double elapsed_seconds) {
    ++frames_;
    quiet_ = quiet ? quiet_ + 1 : 0;
    if (requested_) return false;
    if (quiet_ > 4 || frames_ >= frame_limit_ || elapsed_seconds >= seconds_limit_) requested_ = true;
    return requested_;
  }

 private:
  ScreenshotClock(std::uint32_t frames, double seconds) : frame_limit_(frames), seconds_limit_(seconds) {}
  std::uint32_t frame_limit_;
  double seconds_limit_;
  std::uint32_t frames_ = 0, quiet_ = 0;
  bool requested_ = false;
};

}  // namespace kovra::settings
