// The live capture test (--auto-test DIR): what it selects and the lines of
// its info.txt.
//   line 1: "virtual screen {w} × {h} at ({x}, {y}), scale {s}, monitor
//            R { l: {l}, t: {t}, r: {r}, b: {b} }"
//   line 2, only when the crop gave an image: "selection {w} × {h}, ocr
//            {ms} ms, {n} chars" (ms rounded half to even, n Unicode
//            characters of ocr.txt)
// each followed by a line feed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shot/raster.h"

namespace shot {

// The scale as the shortest decimal that reads back as the same float; no
// fractional part when whole ("1", "1.25").
std::string shortest_float(float v);

std::string auto_test_screen_line(std::int32_t width, std::int32_t height, Point origin, float scale, const R& monitor);
std::string auto_test_selection_line(std::int32_t width, std::int32_t height, double ocr_ms, std::size_t chars);

// The middle of the monitor: an eighth of its size off each side (integer
// division toward zero).
R auto_test_selection(const R& monitor);

// Unicode scalar values in UTF-8 text; each invalid byte counts as one.
std::size_t count_chars(std::string_view utf8);

}  // namespace shot
