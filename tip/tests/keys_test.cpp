/*
 * Checks the key-translation helpers against tables of codes. They cover which virtual-key codes
 * become named keys or characters and which give nothing, and which count as modifiers or as
 * Shift. They also cover which character a shortcut key stands for whatever the layout, which
 * UTF-16 units count as typed text, and how the scan code and the previous-state bit are read from
 * a key message's lParam. Each expectation streams its input code, so a failure names the case.
 */
#include "tip/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovra::tip {
namespace {

using K = Key::Kind;

TEST(Keys, NamedKeysModifiersAndCharacters) {
  struct Case {
    std::uint32_t vk;
    std::optional<Key> key;
  };
  // Both 45 and the endpoints 112 and 135 map to Other, while 111 and 136, just outside them, give
  // nothing; letters and Shift (16) are not named keys either.
  const Case cases[] = {
      {8, Key::named(K::Backspace)}, {9, Key::named(K::Tab)},     {13, Key::named(K::Enter)},
      {27, Key::named(K::Escape)},   {32, Key::character(U' ')},  {33, Key::named(K::PageUp)},
      {34, Key::named(K::PageDown)}, {35, Key::named(K::End)},    {36, Key::named(K::Home)},
      {37, Key::named(K::Left)},     {38, Key::named(K::Up)},     {39, Key::named(K::Right)},
      {40, Key::named(K::Down)},     {45, Key::named(K::Other)},  {46, Key::named(K::Delete)},
      {112, Key::named(K::Other)},   {135, Key::named(K::Other)}, {111, std::nullopt},
      {136, std::nullopt},           {'A', std::nullopt},         {16, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(named_key(c.vk), c.key) << c.vk;
  // Modifiers are 16 to 18, 91 and 92, and 160 to 165; the neighbours checked next lie just
  // outside each group.
  for (std::uint32_t vk : {16u, 17u, 18u, 91u, 92u, 160u, 161u, 162u, 163u, 164u, 165u})
    EXPECT_TRUE(is_modifier_vk(vk)) << vk;
  for (std::uint32_t vk : {15u, 19u, 90u, 93u, 159u, 166u}) EXPECT_FALSE(is_modifier_vk(vk)) << vk;
  // Shift is the generic 16 plus 160 and 161; 162 is a modifier but not Shift.
  for (std::uint32_t vk : {16u, 160u, 161u}) EXPECT_TRUE(is_shift_vk(vk)) << vk;
  EXPECT_FALSE(is_shift_vk(162));
}

TEST(Keys, ShortcutCharactersIgnoreTheLayout) {
  EXPECT_EQ(shortcut_char('P', true), U'P');
  EXPECT_EQ(shortcut_char('P', false), U'p');
  EXPECT_EQ(shortcut_char('7', true), U'7');
  // Code 190 gives '.' without Shift and '>' with it.
  EXPECT_EQ(shortcut_char(190, false), U'.');
  EXPECT_EQ(shortcut_char(190, true), U'>');
  EXPECT_EQ(shortcut_char(188, false), std::nullopt);  // the comma is not one of them
  EXPECT_EQ(shortcut_char(116, false), std::nullopt);
}

TEST(Keys, TypedUnits) {
  EXPECT_EQ(typed_unit(u'a'), U'a');
  EXPECT_EQ(typed_unit(u'中'), U'中');
  EXPECT_EQ(typed_unit(u' '), U' ');
  // Control units 0x1F, 0x7F and 0x9F and both ends of the surrogate range are refused, while 0xA0
  // is accepted.
  for (char16_t u : {u'\x1f', u'\x7f', u'\x9f', u'\xd800', u'\xdfff'}) EXPECT_EQ(typed_unit(u), std::nullopt) << +u;
  EXPECT_EQ(typed_unit(u'\xa0'), U'\xa0');
}

TEST(Keys, LParamFields) {
  // Bit 30 is the previous key state, bits 16 up hold the scan code 0x36, and the low word is a
  // repeat count of 1.
  const std::uint64_t right_shift_repeat = (1ull << 30) | (0x36ull << 16) | 1;
  EXPECT_EQ(scan_code(right_shift_repeat), kRightShiftScan);
  EXPECT_TRUE(was_down(right_shift_repeat));
  // 0x2A0001 has bit 30 clear: scan code 0x2A, count 1, key not down before.
  EXPECT_FALSE(was_down(0x2A0001));
}

}  // namespace
}  // namespace kovra::tip
