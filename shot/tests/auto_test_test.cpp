/*
 * Checks the text lines and helpers behind the auto-test output. These are the virtual-screen line
 * with its scale and monitor rectangle, the selection cut from a monitor, the shortest decimal for
 * a float scale, and the selection line with its rounded OCR time and character count.
 */
#include "shot/auto_test.h"

#include <gtest/gtest.h>

#include <array>

namespace shot {
namespace {

TEST(AutoTest, ScreenLineOfOneFullHdMonitor) {
  const R monitor{0, 0, 1920, 1080};
  EXPECT_EQ(auto_test_screen_line(1920, 1080, Point{0, 0}, 1.0f, monitor),
            "virtual screen 1920 × 1080 at (0, 0), scale 1, monitor R { l: 0, t: 0, r: 1920, b: 1080 }\n");
  const R sel = auto_test_selection(monitor);
  // The expected box is the monitor inset by an eighth of its width and height: 1920 / 8 = 240 and
  // 1080 / 8 = 135, giving 240..1680 by 135..945.
  EXPECT_EQ((std::array{sel.l, sel.t, sel.r, sel.b}), (std::array{240, 135, 1680, 945}));
}

TEST(AutoTest, ScreenLineWithAMonitorLeftOfThePrimary) {
  // The primary monitor's rectangle in canvas coordinates, shifted by the
  // virtual screen's negative origin.
  EXPECT_EQ(auto_test_screen_line(3200, 1080, Point{-1280, -56}, 1.5f, R{1280, 56, 3200, 1136}),
            "virtual screen 3200 × 1080 at (-1280, -56), scale 1.5, monitor R { l: 1280, t: 56, r: 3200, b: 1136 }\n");
  const R sel = auto_test_selection(R{-7, -9, 9, 7});  // truncation toward zero: 16 / 8
  EXPECT_EQ((std::array{sel.l, sel.t, sel.r, sel.b}), (std::array{-5, -7, 7, 5}));
}

TEST(AutoTest, ScaleIsTheShortestRoundTripDecimal) {
  const std::pair<float, const char*> cases[] = {
      {1.0f, "1"},
      {1.25f, "1.25"},
      {1.5f, "1.5"},
      {1.75f, "1.75"},
      {2.0f, "2"},
      {120.0f / 96.0f, "1.25"},
      {1.1f, "1.1"},
      {144.0f / 96.0f * 1.0f, "1.5"},
      {168.0f / 96.0f, "1.75"},
      {0.8333333f, "0.8333333"},
  };
  // Each float must print as the shortest decimal that reads back to the same float, so 1.1f gives
  // 1.1 although the float is not exactly 1.1.
  for (const auto& [v, text] : cases) EXPECT_EQ(shortest_float(v), text) << v;
}

TEST(AutoTest, SelectionLineRoundsHalvesToEvenAndCountsCharacters) {
  // 312.5 goes down to the even 312 and 313.5 up to 314, and a negative time shows as 0.
  EXPECT_EQ(auto_test_selection_line(1440, 810, 312.5, 24), "selection 1440 × 810, ocr 312 ms, 24 chars\n");
  EXPECT_EQ(auto_test_selection_line(2, 3, 313.5, 0), "selection 2 × 3, ocr 314 ms, 0 chars\n");
  EXPECT_EQ(auto_test_selection_line(2, 3, -1.0, 0), "selection 2 × 3, ocr 0 ms, 0 chars\n");
  // Counts code points: seven ASCII characters and four CJK ones make 11, CR and LF count
  // separately, and each invalid byte counts as one.
  EXPECT_EQ(count_chars("ERROR: 选区太大"), 11u);
  EXPECT_EQ(count_chars("a\r\nb"), 4u);
  EXPECT_EQ(count_chars("\xff\xfe"
                        "x"),
            3u);
}

}  // namespace
}  // namespace shot
