/*
 * Checks the theme's colour helpers and the glyph sets that track which code points the font atlas
 * has baked. The switch-track cases pin the blend from grey to the accent at both ends, between
 * them and past the end, in both themes. The glyph cases cover merging into ranges, a round trip
 * through the zero-ended range list, noting text the atlas lacks, and the built-in texts.
 */
#include <gtest/gtest.h>

#include "settings/glyphs.h"
#include "settings/theme.h"

namespace kovra::settings {
namespace {

TEST(Theme, SwitchTrackRunsFromGreyToTheAccent) {
  // At t = 0.5 dark, red runs from 0x50 (80) to 0x1F (31) and 55.5 is expected as 56, so halves
  // round up; t = 2 expects the accent, so t is held at 1.
  struct Case {
    float t;
    bool dark;
    Rgba track;
  } cases[] = {
      {0, true, rgb(0x505050)},
      {1, true, rgb(0x1F6ED9)},
      {0.5f, true, Rgba{56, 95, 149, 255}},
      {0, false, rgb(0xC8C8C8)},
      {1, false, rgb(0x1F6ED9)},
      {0.5f, false, Rgba{116, 155, 209, 255}},
      {0.25f, false, Rgba{158, 178, 204, 255}},
      {2, true, rgb(0x1F6ED9)},
  };
  for (const Case& c : cases) {
    Rgba got = switch_track(c.t, c.dark);
    EXPECT_TRUE(got == c.track) << c.t << (c.dark ? " dark: " : " light: ") << int(got.r) << "," << int(got.g) << ","
                                << int(got.b);
  }
}

TEST(Theme, PalettesAndTheRegistryFlag) {
  EXPECT_TRUE(palette(true).side_fill == rgb(0x252526));
  EXPECT_TRUE(palette(false).side_fill == rgb(0xEBEBEE));
  EXPECT_TRUE(palette(true).central_fill == rgb(0x1E1E1E));
  EXPECT_TRUE(palette(false).central_fill == rgb(0xF6F6F8));
  EXPECT_TRUE((palette(true).hairline == Rgba{255, 255, 255, 22}));
  EXPECT_TRUE((palette(false).hairline == Rgba{0, 0, 0, 20}));
  // 0 gives the dark theme; 1 and a missing value give the light one.
  EXPECT_TRUE(dark_theme_from_registry(0u));
  EXPECT_FALSE(dark_theme_from_registry(1u));
  EXPECT_FALSE(dark_theme_from_registry(std::nullopt));
}

TEST(Glyphs, RangesMergeNeighboursAndCoverTheAstralPlanes) {
  GlyphSet set;
  for (char32_t c : {U'b', U'a', U'c', U'x', U'\u4E00', U'\u4E01', U'\U00020000'}) set.add(c);
  EXPECT_FALSE(set.add(U'a'));
  EXPECT_EQ(set.size(), 7u);
  // Pairs of first and last code point, ended by 0: b, a and c merge into a..c, U+4E00 and U+4E01
  // into one pair, and x stands alone as x..x.
  std::vector<char32_t> want{U'a', U'c', U'x', U'x', 0x4E00, 0x4E01, 0x20000, 0x20000, 0};
  EXPECT_EQ(set.ranges(), want);
  GlyphSet again;
  again.add_ranges(want.data());
  EXPECT_EQ(again.ranges(), want);
}

TEST(Glyphs, CoverageNotesWhatTheAtlasLacksOnce) {
  GlyphSet baked;
  baked.add(U'中');
  GlyphCoverage cov(baked);
  cov.note("abc 中文");
  cov.note("文字 \xFF");  // invalid UTF-8 draws U+FFFD
  // ASCII and the space are not reported although the baked set holds only 中, and 文 appears once
  // although it was noted twice.
  std::vector<char32_t> want{U'文', U'字', 0xFFFD};
  EXPECT_EQ(cov.missing(), want);
  EXPECT_TRUE(cov.has_missing());
  const GlyphSet& all = cov.bake_missing();
  EXPECT_TRUE(all.contains(U'字'));
  EXPECT_FALSE(cov.has_missing());
  cov.note("中文字");
  EXPECT_FALSE(cov.has_missing());
}

TEST(Glyphs, BuiltInTextsAreCollected) {
  GlyphSet set;
  // The loop checks a sample of characters from built-in labels and messages.
  set.add(builtin_text_code_points());
  for (char32_t c : std::u32string_view(U"设置常规五笔拼音词库单词外观按键统计关于恢复默认卸载完成没有清除学习记录"))
    EXPECT_TRUE(set.contains(c)) << static_cast<unsigned>(c);
}

}  // namespace
}  // namespace kovra::settings
