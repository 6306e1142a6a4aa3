// The look-up's windows as they paint, in a bitmap: the icon's mark and
// frame, the popup's size and buttons at 100 % and 150 %.
#include "lookup_paint_win.h"

#include <gtest/gtest.h>

namespace kovra::server {
namespace {

std::uint32_t at(const LookupPicture& p, int x, int y) {
  return p.bgra[static_cast<std::size_t>(y * p.width + x)] & 0xFFFFFF;
}

TEST(LookupPaint, IconAt100And150Percent) {
  for (double scale : {1.0, 1.5}) {
    const LookupPicture icon = lookup_render_icon(scale);
    const int side = scale == 1.0 ? 22 : 33;
    ASSERT_EQ(icon.width, side);
    ASSERT_EQ(icon.height, side);
    // The frame's grey on the left edge, halfway down; white inside it.
    EXPECT_EQ(at(icon, 0, side / 2), 0xC8C8CDu) << scale;
    EXPECT_EQ(at(icon, 1, side / 2), 0xFFFFFFu) << scale;
    // The mark is the box-filtered mask, drawn in the middle.
    const int n = icon_glyph_side(scale);
    const int d = (side - n) / 2;
    const auto pixels = icon_pixels(box_filter(icon_mask(), kIconMaskSide, n));
    int same = 0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) same += at(icon, d + i, d + j) == (pixels[j * n + i] & 0xFFFFFF) ? 1 : 0;
    EXPECT_EQ(same, n * n) << scale;
  }
}

TEST(LookupPaint, PopupButtonsAndSize) {
  LookupAnswer a;
  a.reading = "nǐ hǎo";
  a.results = {GlossMatch{"你好", GlossEntry{"hello", "", 1, "nǐ hǎo"}}};
  for (double scale : {1.0, 1.5}) {
    const LookupPicture p = lookup_render_popup("你好", a, scale);
    const auto lines = lookup_popup_lines("你好", a);
    const PopupSize size = popup_size(lines, scale);
    ASSERT_EQ(p.width, scale == 1.0 ? 360 : 540);
    ASSERT_EQ(p.height, size.height);
    const PopupButtons b = popup_buttons(Rect{0, 0, p.width, p.height}, scale);
    // The buttons' blue just inside their left edge, halfway down; the
    // frame around the whole.
    EXPECT_EQ(at(p, b.read.left + 2, (b.read.top + b.read.bottom) / 2), 0x1F6ED9u) << scale;
    EXPECT_EQ(at(p, b.more.right - 3, (b.more.top + b.more.bottom) / 2), 0x1F6ED9u) << scale;
    EXPECT_EQ(at(p, 0, p.height / 2), 0xD0D0D5u) << scale;
    EXPECT_EQ(at(p, p.width - 1, 0), 0xD0D0D5u) << scale;
    EXPECT_EQ(at(p, p.width / 2, p.height - 3), 0xFFFFFFu) << scale;
  }
}

}  // namespace
}  // namespace kovra::server
