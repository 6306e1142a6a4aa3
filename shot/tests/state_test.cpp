/*
 * Unit tests for the overlay state: how scaled rounds, how a new state picks its scale and font
 * sizes from the fake platform, its starting toolbar, popup and colour fields, whether every
 * toolbar row has what its role needs, how the width index is parsed and stored under APPDATA, and
 * how the frame is cropped to a selection. Tests that build a state unset APPDATA or point it at a
 * scratch folder first, because the starting width index is read from a file there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "shot/outputs.h"
#include "state_fixture.h"
#include "testing/scratch.h"

namespace shot {
namespace {

using testing::FakePlatform;
using testing::make_state;

TEST(Scaled, HalvesAwayFromZero) {
  EXPECT_EQ(scaled(13, 1.5f), 20);  // 19.5
  EXPECT_EQ(scaled(15, 1.5f), 23);  // 22.5
  EXPECT_EQ(scaled(20, 1.5f), 30);
  EXPECT_EQ(scaled(-3, 1.5f), -5);  // -4.5
  EXPECT_EQ(scaled(8, 0.25f), 2);
  EXPECT_EQ(scaled(1e12f, 1.0f), INT32_MAX);
  EXPECT_EQ(scaled(std::nanf(""), 1.0f), 0);
}

// With fixed_scale the state keeps scale 1 whatever the platform reports, so the fonts come at 13,
// 20 and 15. Without it the platform's 1.5 passes through scaled: 13 becomes 20 (19.5), 20 becomes
// 30, and 15 becomes 23 (22.5).
TEST(ShotStateNew, FontsAndScale) {
  kovra::testing::ScopedEnv no_appdata("APPDATA", std::nullopt);
  FakePlatform::Shared fixed;
  fixed.scale = 1.5f;
  auto a = make_state(fixed, 40, 30, /*fixed_scale=*/true);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->scale, 1.0f);
  EXPECT_EQ(fixed.font_px, (std::vector<std::int32_t>{13, 20, 15}));

  FakePlatform::Shared dpi144;
  dpi144.scale = 1.5f;
  auto b = make_state(dpi144, 40, 30, /*fixed_scale=*/false);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->scale, 1.5f);
  EXPECT_EQ(dpi144.font_px, (std::vector<std::int32_t>{20, 30, 23}));

  // When the platform cannot make a canvas, create returns nothing.
  FakePlatform::Shared broken;
  broken.fail_canvas = true;
  EXPECT_FALSE(make_state(broken, 40, 30));
}

TEST(ShotStateNew, InitialFields) {
  kovra::testing::ScopedEnv no_appdata("APPDATA", std::nullopt);
  FakePlatform::Shared shared;
  auto s = make_state(shared, 40, 30);
  ASSERT_TRUE(s);
  std::vector<int> kinds;
  // The toolbar slot kinds in order, compared as their numeric values.
  for (const auto& slot : s->slots) kinds.push_back(static_cast<int>(slot.kind));
  EXPECT_EQ(kinds, (std::vector<int>{3, 4, 5, 9, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13}));
  // Index 2 is a width entry holding 2, and index 3 is a separator. Index 4 holds the same value
  // as the starting colour.
  ASSERT_EQ(s->popup_items.size(), 10u);
  EXPECT_EQ(s->popup_items[2].kind, PopupKind::Width);
  EXPECT_EQ(s->popup_items[2].value, 2u);
  EXPECT_EQ(s->popup_items[3].kind, PopupKind::Separator);
  EXPECT_EQ(s->popup_items[9].value, 0x000000u);
  EXPECT_EQ(s->popup_items[4].value, 0xFF3B30u);
  EXPECT_EQ(s->color, 0xFF3B30u);
  // At start no tool is chosen, no drag is under way and nothing is selected.
  EXPECT_EQ(s->tool, std::nullopt);
  EXPECT_EQ(s->width_index, 1u);  // no APPDATA
  EXPECT_TRUE(s->drag.idle());
  EXPECT_FALSE(s->selection);
  EXPECT_EQ(slot_tooltip(SlotKind::Done), "完成（回车 / 双击）");
  // A separator has an empty tooltip.
  EXPECT_EQ(slot_tooltip(SlotKind::Separator), "");
}

// The overlay calls a row's functions without asking: a row missing one
// that its role needs would crash the first click or paint that reaches it.
TEST(Toolbar, EveryRowHasWhatItsRoleNeeds) {
  for (const SlotRow& row : toolbar()) {
    SCOPED_TRACE(static_cast<int>(row.kind));
    EXPECT_TRUE(row.icon);
    // Each non-separator kind must map back to its own row. Any separator maps to the one row
    // slot_row gives for Separator.
    EXPECT_EQ(&slot_row(row.kind), row.kind == SlotKind::Separator ? &slot_row(SlotKind::Separator) : &row);
    if (row.role == SlotRole::Tool) {
      EXPECT_TRUE(row.tool.begin && row.tool.keep && row.tool.draw && row.tool.hit);
      // A tool has both handles and reshape, or neither of them.
      EXPECT_EQ(!row.tool.handles, !row.tool.reshape);
    }
    // Exactly the button rows carry a press function.
    EXPECT_EQ(row.role == SlotRole::Button, row.press != nullptr);
  }
}

TEST(WidthFile, Parsing) {
  struct Case {
    const char* text;
    std::size_t index;
  };
  // Blanks around the value, one plus sign and leading zeros are accepted for 0, 1 and 2. A larger
  // value, "-0", two numbers, trailing letters, a lone sign or an overflowing run of digits all
  // fall back to 1.
  const Case cases[] = {{"2\r\n", 2},
                        {"+1", 1},
                        {"0", 0},
                        {"  2  ", 2},
                        {"3", 1},
                        {"-0", 1},
                        {"abc", 1},
                        {"", 1},
                        {"+", 1},
                        {"-", 1},
                        {"2 2", 1},
                        {"02", 2},
                        {"99999999999999999999999", 1},
                        {"++1", 1},
                        {"1x", 1}};
  for (const auto& c : cases) EXPECT_EQ(parse_width_index(c.text), c.index) << c.text;
}

TEST(WidthFile, ReadAndWriteUnderAppData) {
  // APPDATA points at an empty scratch folder for this test.
  kovra::testing::ScratchFolder dir("shot-width");
  kovra::testing::ScopedEnv appdata("APPDATA", dir.path().string());
  // The folder is never created: nothing is written without it.
  write_width_index(2);
  EXPECT_FALSE(std::filesystem::exists(dir / "Tarnix"));
  // With no file written, reading falls back to index 1.
  EXPECT_EQ(read_width_index(), 1u);

  std::filesystem::create_directories(dir / "Tarnix");
  write_width_index(2);
  std::ifstream in(dir.path() / "Tarnix" / "shot-width.txt", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file holds the bare digit with no line ending.
  EXPECT_EQ(text, "2");
  EXPECT_EQ(read_width_index(), 2u);

  FakePlatform::Shared shared;
  auto s = make_state(shared, 8, 8);
  // A new state takes its width index from the stored file.
  EXPECT_EQ(s->width_index, 2u);

  // A stored 7 is out of range and reads back as 1.
  dir.file("Tarnix/shot-width.txt", "7");
  EXPECT_EQ(read_width_index(), 1u);
}

TEST(Crop, SelectionOfTheFrame) {
  kovra::testing::ScopedEnv no_appdata("APPDATA", std::nullopt);
  FakePlatform::Shared shared;
  auto s = make_state(shared, 6, 4);
  // Each pixel holds its own index, so the crop shows where its pixels came from. Row 1 of the
  // 6-wide frame starts at 6, so the 3 × 2 crop at (1,1) gives 7, 8, 9 and then 13, 14, 15.
  for (std::size_t i = 0; i < s->frame.size(); ++i) s->frame[i] = static_cast<std::uint32_t>(i);
  // Without a selection there is no image.
  EXPECT_FALSE(s->crop_frame());
  // Right and bottom are exclusive: the crop is 4 - 1 = 3 pixels wide and 3 - 1 = 2 pixels high.
  s->selection = R{1, 1, 4, 3};
  auto img = s->crop_frame();
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 3);
  EXPECT_EQ(img->height, 2);
  EXPECT_EQ(img->pixels, (std::vector<std::uint32_t>{7, 8, 9, 13, 14, 15}));
  s->selection = R{4, 4, 9, 9};  // outside
  EXPECT_FALSE(s->crop_frame());
}

}  // namespace
}  // namespace shot
