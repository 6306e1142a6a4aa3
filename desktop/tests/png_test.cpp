/*
 * Checks the packing of 0x00RRGGBB pixel words into opaque RGBA bytes, a save-then-decode round
 * trip through a scratch folder, and the inputs that the writer and the decoder refuse.
 */
#include "desktop/png.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/scratch.h"

namespace kovra::desktop {
namespace {

TEST(Png, GdiPixelsAreWrittenOpaqueAndReadBackTheSame) {
  // 0x00RRGGBB with whatever GDI left in the top byte.
  const std::vector<std::uint32_t> xrgb{0x00FF0000, 0xAA00FF00, 0x000000FF, 0x00123456, 0x00FFFFFF, 0x01000000};
  // Each word becomes R, G, B, 255 in row order. For example, 0x00123456 gives 0x12,0x34,0x56,255.
  // The top byte is ignored, so 0xAA00FF00 gives 0,255,0,255 and 0x01000000 gives 0,0,0,255.
  const RgbaImage img = opaque_rgba(3, 2, xrgb);
  ASSERT_EQ(img.width, 3);
  ASSERT_EQ(img.height, 2);
  EXPECT_EQ(img.pixels, (std::vector<std::uint8_t>{255,  0,    0,    255, 0,   255, 0,   255, 0, 0, 255, 255,
                                                   0x12, 0x34, 0x56, 255, 255, 255, 255, 255, 0, 0, 0,   255}));
  // A 3×3 image needs nine words but only six are given, so the result has no pixels rather than a
  // partly filled image.
  EXPECT_TRUE(opaque_rgba(3, 3, xrgb).pixels.empty()) << "the sizes do not match";

  testing::ScratchFolder scratch("png");
  const platform::Path file = scratch / "pic.png";
  ASSERT_TRUE(save_png(file, img));
  auto bytes = platform::read_file(file);
  ASSERT_TRUE(bytes);
  const auto back = decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->height, 2);
  EXPECT_EQ(back->pixels, img.pixels);
}

TEST(Png, NothingToWriteOrNothingReadable) {
  testing::ScratchFolder scratch("png");
  EXPECT_FALSE(save_png(scratch / "empty.png", RgbaImage{}));
  // A 2×2 image needs 16 bytes, so 12 bytes is refused.
  EXPECT_FALSE(save_png(scratch / "short.png", RgbaImage{2, 2, std::vector<std::uint8_t>(12)}));
  // The parent folder does not exist, so the write fails.
  EXPECT_FALSE(save_png(scratch / "missing" / "a.png", RgbaImage{1, 1, {1, 2, 3, 4}}));
  // The text starts with the PNG signature but has nothing valid after it, so the signature alone
  // does not make it decodable.
  const std::string junk = "\x89PNG\r\n\x1a\n not a picture";
  EXPECT_FALSE(decode_png(std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size())));
  EXPECT_FALSE(decode_png({}));
}

}  // namespace
}  // namespace kovra::desktop
