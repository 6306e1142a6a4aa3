/*
 * Produces the auto-test report lines and the selection that test uses: the virtual screen and
 * monitor as text, the selection size with its OCR time and character count, and a rectangle inset
 * from the monitor by an eighth of its size on each side.
 */
#include "shot/auto_test.h"

#include <charconv>

#include "shot/text.h"

namespace shot {

std::string shortest_float(float v) {
  char buf[64];
  // Without a format, to_chars gives the shortest text that reads back as the same float, so 1.5f
  // prints as "1.5".
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string auto_test_screen_line(std::int32_t width, std::int32_t height, Point origin, float scale,
                                  const R& monitor) {
  return "virtual screen " + std::to_string(width) + " × " + std::to_string(height) + " at (" +
         std::to_string(origin.x) + ", " + std::to_string(origin.y) + "), scale " + shortest_float(scale) +
         ", monitor R { l: " + std::to_string(monitor.l) + ", t: " + std::to_string(monitor.t) +
         ", r: " + std::to_string(monitor.r) + ", b: " + std::to_string(monitor.b) + " }\n";
}

std::string auto_test_selection_line(std::int32_t width, std::int32_t height, double ocr_ms, std::size_t chars) {
  // Negative and NaN times print as 0.
  if (!(ocr_ms > 0.0)) ocr_ms = 0.0;
  char ms[400];
  // Fixed with no decimals: the exact value rounded, halves to even.
  const auto res = std::to_chars(ms, ms + sizeof ms, ocr_ms, std::chars_format::fixed, 0);
  return "selection " + std::to_string(width) + " × " + std::to_string(height) + ", ocr " + std::string(ms, res.ptr) +
         " ms, " + std::to_string(chars) + " chars\n";
}

R auto_test_selection(const R& monitor) {
  // The difference is taken in 64 bits so r - l cannot overflow; with l 0 and r 1920, dx is 240
  // and the selection runs from 240 to 1680.
  const std::int32_t dx = static_cast<std::int32_t>((static_cast<std::int64_t>(monitor.r) - monitor.l) / 8);
  const std::int32_t dy = static_cast<std::int32_t>((static_cast<std::int64_t>(monitor.b) - monitor.t) / 8);
  return R{monitor.l + dx, monitor.t + dy, monitor.r - dx, monitor.b - dy};
}

std::size_t count_chars(std::string_view utf8) {
  std::size_t n = 0;
  // Each byte that starts no scalar value counts as one char, because utf8_step moves past it with
  // length 1.
  for (std::size_t i = 0; i < utf8.size(); i += utf8_step(utf8, i).length) ++n;
  return n;
}

}  // namespace shot
