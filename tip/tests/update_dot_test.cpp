#include "tip/view/update_dot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kovra::tip {
namespace {

TEST(UpdateDot, BlendsIntoThePixels) {
  // 24-pixel icon: a dot of radius 4 centred at (19.5, 4.5).
  std::vector<std::uint32_t> px(24 * 24, 0);
  draw_update_dot(px.data(), 24, 19.5f, 4.5f, 4.0f);
  EXPECT_EQ(px[4 * 24 + 19], 0xFFFF3B30u);  // the centre: full red
  EXPECT_EQ(px[4 * 24 + 10], 0u);           // far left of it: untouched
  EXPECT_EQ(px[20 * 24 + 19], 0u);
  // The rim blends with what was there: half coverage over white.
  std::vector<std::uint32_t> white(16 * 16, 0xFFFFFFFFu);
  draw_update_dot(white.data(), 16, 8.0f, 8.0f, 3.5f);
  EXPECT_EQ(white[7 * 16 + 7], 0xFFFF3B30u);
  EXPECT_EQ(white[0], 0xFFFFFFFFu);
  const std::uint32_t rim = white[7 * 16 + 11];  // 4 px right of the centre: partly covered
  EXPECT_NE(rim, 0xFFFFFFFFu);
  EXPECT_NE(rim, 0xFFFF3B30u);
  EXPECT_GE(rim >> 24, 0xFEu);  // 118 + 136: each share is truncated
}

}  // namespace
}  // namespace kovra::tip
