/*
 * Tests the byte helpers: varint round trips and their one-byte limit, little-endian u32 writing
 * and reading, and fixed fnv1a64 values in their hex forms.
 */
#include "kovra/base/bytes.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(Bytes, VarintRoundTrip) {
  // These values sit at and on both sides of the one-byte limit, plus the 32- and 64-bit maxima.
  for (std::uint64_t v : {0ull, 1ull, 127ull, 128ull, 300ull, 0xffffffffull, ~0ull}) {
    std::string out;
    packed_write_varint(out, v);
    // A varint takes one byte exactly when the value is below 128.
    EXPECT_EQ(out.size() == 1, v < 128) << v;
    std::size_t pos = 0;
    auto back = packed_read_varint(reinterpret_cast<const std::uint8_t*>(out.data()), out.size(), pos);
    ASSERT_TRUE(back) << v;
    EXPECT_EQ(*back, v);
    EXPECT_EQ(pos, out.size());
  }
  // Each byte has its high bit set, so no byte ends the value and the read must fail.
  std::string truncated = "\x80\x80";
  std::size_t pos = 0;
  EXPECT_FALSE(packed_read_varint(reinterpret_cast<const std::uint8_t*>(truncated.data()), 2, pos));
}

TEST(Bytes, U32LittleEndian) {
  std::string out;
  packed_write_u32(out, 0x01020304);
  // Least significant byte first.
  EXPECT_EQ(out, std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(read_u32(reinterpret_cast<const std::uint8_t*>(out.data())), 0x01020304u);
}

TEST(Bytes, FnvHexForms) {
  // The cache-key example: traditional conversion tables with a missing phrase file.
  std::string paths = "D:\\Lex\\opencc-st-characters.txt|D:\\Lex\\opencc-st-phrases.txt";
  std::string key =
      "traditional1|D:\\Lex\\opencc-st-characters.txt|60120|1700000000123|D:\\Lex\\opencc-st-phrases.txt|-1|0";
  // Pinned outputs: any change to fnv1a64 or hex_short shows here.
  EXPECT_EQ(hex_short(fnv1a64(paths)), "838d4365d6b2d64f");
  EXPECT_EQ(hex_short(fnv1a64(key)), "eb14a1cb61c552f6");
  // hex_short drops leading zeros but keeps one digit for zero, while hex16 always pads to 16
  // digits.
  EXPECT_EQ(hex_short(0), "0");
  EXPECT_EQ(hex_short(0xabc), "abc");
  EXPECT_EQ(hex16(0xabc), "0000000000000abc");
}

}  // namespace
}  // namespace kovra
