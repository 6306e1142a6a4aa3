/*
 * Tests the GDI-backed pixel buffer, painting into a picture, and monitor lookup against the real
 * desktop.
 */
#include "desktop/win/dib.h"

#include <gtest/gtest.h>

#include "desktop/win/monitor.h"

namespace kovra::win {
namespace {

TEST(Dib, StartsEmptyAndShowsWhatGdiDrewAsXrgb) {
  Dib dib(3, 2);
  ASSERT_TRUE(dib);
  // A 3 by 2 buffer has six 32-bit pixels, all zero at first. The index is row*3+column, so the
  // filled right column is indices 2 and 5.
  ASSERT_EQ(dib.pixels().size(), 6u);
  for (std::uint32_t p : dib.pixels()) EXPECT_EQ(p, 0u);
  const RECT right{2, 0, 3, 2};
  HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  FillRect(dib.dc(), &right, brush);
  DeleteObject(brush);
  // GdiFlush makes any pending GDI drawing reach memory before the pixels are read.
  GdiFlush();
  EXPECT_EQ(dib.pixels()[2], 0x123456u);
  EXPECT_EQ(dib.pixels()[5], 0x123456u);
  EXPECT_EQ(dib.pixels()[4], 0u);

  // release hands the bitmap out and leaves the Dib empty, so the caller must delete the bitmap
  // itself.
  HBITMAP taken = dib.release();
  ASSERT_TRUE(taken);
  EXPECT_FALSE(dib);
  EXPECT_TRUE(dib.pixels().empty());
  BITMAP bm{};
  ASSERT_TRUE(GetObjectW(taken, sizeof bm, &bm));
  EXPECT_EQ(bm.bmWidth, 3);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  EXPECT_TRUE(DeleteObject(taken)) << "no context holds it any more";

  EXPECT_FALSE(Dib(0, 4));
}

TEST(Dib, APaintedPictureIsReadBackTopRowFirst) {
  const Picture pic = paint_picture(2, 2, [](HDC dc) {
    const RECT top{0, 0, 2, 1};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &top, red);
    DeleteObject(red);
  });
  EXPECT_EQ(pic.width, 2);
  EXPECT_EQ(pic.height, 2);
  // Rows come back top row first, with red held as 0xFF0000.
  EXPECT_EQ(pic.bgra, (std::vector<std::uint32_t>{0xFF0000, 0xFF0000, 0, 0}));
  EXPECT_TRUE(paint_picture(0, 0, [](HDC) {}).bgra.empty());
}

TEST(Monitor, TheWorkAreaLiesInsideItsMonitor) {
  const auto m = monitor_at(desktop::Point{0, 0});
  ASSERT_TRUE(m);
  EXPECT_GT(m->work.width(), 0);
  EXPECT_GT(m->work.height(), 0);
  EXPECT_TRUE(m->bounds.contains(desktop::Point{m->work.left, m->work.top}));
  // work_area_at gives the same work area that monitor_at reports for that point.
  EXPECT_EQ(work_area_at(desktop::Point{0, 0}), m->work);
  // A point far off every screen takes the nearest monitor.
  EXPECT_GT(work_area_at(desktop::Point{-100000, -100000}).width(), 0);
}

}  // namespace
}  // namespace kovra::win
