#include "settings/hotkey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace kovra::settings {
namespace {

constexpr KeyMods kNothing{};
constexpr KeyMods kCtrl{.ctrl = true};
constexpr KeyMods kShift{.shift = true};

TEST(Hotkey, CaptureTakesTheFirstPressOfAFrame) {
  bool capturing = true;
  std::string hotkey = "shift+alt+s";
  // S alone, then Shift+S: refused, the capture goes on.
  std::vector<KeyEvent> s_alone{{"S", kNothing, true}};
  EXPECT_FALSE(capture_hotkey(capturing, hotkey, s_alone));
  std::vector<KeyEvent> shift_s{{"S", kShift, false}, {"S", kShift, true}};
  EXPECT_FALSE(capture_hotkey(capturing, hotkey, shift_s));
  EXPECT_TRUE(capturing);
  // Only the first press counts: a refused one hides a good one behind it.
  std::vector<KeyEvent> two{{"Space", kCtrl, true}, {"S", kCtrl, true}};
  EXPECT_FALSE(capture_hotkey(capturing, hotkey, two));
  EXPECT_EQ(hotkey, "shift+alt+s");
  std::vector<KeyEvent> ctrl_s{{"S", kCtrl, true}};
  EXPECT_TRUE(capture_hotkey(capturing, hotkey, ctrl_s));
  EXPECT_FALSE(capturing);
  EXPECT_EQ(hotkey, "ctrl+s");

  // Escape ends the capture without a change, even with Ctrl held.
  capturing = true;
  std::vector<KeyEvent> escape{{"Escape", kCtrl, true}};
  EXPECT_FALSE(capture_hotkey(capturing, hotkey, escape));
  EXPECT_FALSE(capturing);
  EXPECT_EQ(hotkey, "ctrl+s");
  // Not capturing: keys are not looked at.
  EXPECT_FALSE(capture_hotkey(capturing, hotkey, ctrl_s));
}

TEST(Hotkey, VirtualKeyNames) {
  EXPECT_EQ(key_name_of_virtual_key(0x41), "A");
  EXPECT_EQ(key_name_of_virtual_key(0x39), "9");
  EXPECT_EQ(key_name_of_virtual_key(0x63), "Numpad3");
  EXPECT_EQ(key_name_of_virtual_key(0x7B), "F12");
  EXPECT_EQ(key_name_of_virtual_key(0x7C), "F13");
  EXPECT_EQ(key_name_of_virtual_key(0x1B), "Escape");
  EXPECT_EQ(key_name_of_virtual_key(0x10), "");  // Shift makes no key event
  EXPECT_EQ(key_name_of_virtual_key(0x11), "");
}

// What the capture stores, the engine server registers: the key pressed,
// with the modifiers held (Shift kept, the Windows key left out).
TEST(Hotkey, TheServerRegistersTheKeyThatWasPressed) {
  std::vector<unsigned> keys{0x41, 0x5A, 0x70, 0x7B};
  for (unsigned vk = 0x30; vk <= 0x39; ++vk) keys.push_back(vk);
  for (unsigned vk = 0x60; vk <= 0x69; ++vk) keys.push_back(vk);  // the keypad's digits
  const std::pair<KeyMods, std::uint32_t> helds[] = {
      {{.ctrl = true}, kModControl},
      {{.alt = true}, kModAlt},
      {{.ctrl = true, .alt = true, .shift = true}, kModControl | kModAlt | kModShift},
      {{.ctrl = true, .win = true}, kModControl},
  };
  for (unsigned vk : keys) {
    for (const auto& [held, bits] : helds) {
      const std::optional<std::string> text = format_hotkey(key_name_of_virtual_key(vk), held);
      ASSERT_TRUE(text) << vk << " " << bits;
      EXPECT_EQ(parse_hotkey(*text), (HotkeySpec{bits, vk})) << *text;
    }
  }
}

}  // namespace
}  // namespace kovra::settings
