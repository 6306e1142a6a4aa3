#include "settings/hotkey.h"

#include <gtest/gtest.h>

#include <vector>

#include "hotkey.h"  // the engine server's reading of the stored text

namespace kovra::settings {
namespace {

KeyMods mods(std::string_view held) {
  KeyMods m;
  m.ctrl = held.find('c') != std::string_view::npos;
  m.alt = held.find('a') != std::string_view::npos;
  m.shift = held.find('s') != std::string_view::npos;
  m.win = held.find('w') != std::string_view::npos;
  return m;
}

TEST(Hotkey, FormatAcceptsCtrlOrAltWithALetterDigitOrF1ToF12) {
  struct Case {
    const char* key;
    const char* held;
    const char* text;  // "" for refused
  } cases[] = {
      {"S", "ca", "ctrl+alt+s"},
      {"F2", "as", "alt+shift+f2"},
      {"F12", "a", "alt+f12"},
      {"F13", "a", ""},
      {"F1", "c", "ctrl+f1"},
      {"F0", "c", ""},
      {"F01", "c", ""},
      {"7", "cs", "ctrl+shift+7"},
      {"S", "", ""},
      {"S", "s", ""},
      {"S", "w", ""},
      {"S", "cw", "ctrl+s"},
      {"Space", "c", ""},
      {"Escape", "c", ""},
      {"ArrowUp", "a", ""},
      {"F", "a", "alt+f"},
      {"Numpad1", "c", "ctrl+numpad1"},
      {"Numpad0", "as", "alt+shift+numpad0"},
      {"Numpad1", "s", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_hotkey(c.key, mods(c.held)).value_or(""), c.text) << c.key << " " << c.held;
}

TEST(Hotkey, DisplayTextCapitalisesEachPart) {
  EXPECT_EQ(hotkey_display_text("shift+alt+s"), "Shift+Alt+S");
  EXPECT_EQ(hotkey_display_text("ctrl+alt+f12"), "Ctrl+Alt+F12");
  EXPECT_EQ(hotkey_display_text("cmd+win+x"), "Win+Win+X");
  EXPECT_EQ(hotkey_display_text(""), "");
  EXPECT_EQ(hotkey_display_text("a++b"), "A++B");
  EXPECT_EQ(hotkey_display_text("ctrl+alt+numpad7"), "Ctrl+Alt+Num 7");
  EXPECT_EQ(hotkey_display_text("ctrl+numpad"), "Ctrl+NUMPAD");
}

TEST(Hotkey, CaptureTakesTheFirstPressOfAFrame) {
  bool capturing = true;
  std::string hotkey = "shift+alt+s";
  // S alone, then Shift+S: refused, the capture goes on.
  std::vector<KeyEvent> s_alone{{"S", mods(""), true}};
  EXPECT_FALSE(capture_hotkey(capturing, hotkey, s_alone));
  std::vector<KeyEvent> shift_s{{"S", mods("s"), false}, {"S", mods("s"), true}};
  EXPECT_FALSE(capture_hotkey(capturing, hotkey, shift_s));
  EXPECT_TRUE(capturing);
  // Only the first press counts: a refused one hides a good one behind it.
  std::vector<KeyEvent> two{{"Space", mods("c"), true}, {"S", mods("c"), true}};
  EXPECT_FALSE(capture_hotkey(capturing, hotkey, two));
  EXPECT_EQ(hotkey, "shift+alt+s");
  std::vector<KeyEvent> ctrl_s{{"S", mods("c"), true}};
  EXPECT_TRUE(capture_hotkey(capturing, hotkey, ctrl_s));
  EXPECT_FALSE(capturing);
  EXPECT_EQ(hotkey, "ctrl+s");

  // Escape ends the capture without a change, even with Ctrl held.
  capturing = true;
  std::vector<KeyEvent> escape{{"Escape", mods("c"), true}};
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
  for (unsigned vk : keys) {
    for (const char* held : {"c", "a", "cas", "cw"}) {
      const std::optional<std::string> text = format_hotkey(key_name_of_virtual_key(vk), mods(held));
      ASSERT_TRUE(text) << vk << " " << held;
      const std::optional<server::HotkeySpec> spec = server::parse_hotkey(*text);
      ASSERT_TRUE(spec) << *text;
      EXPECT_EQ(spec->key, vk) << *text;
      const KeyMods m = mods(held);
      const std::uint32_t want =
          (m.ctrl ? server::kModControl : 0) | (m.alt ? server::kModAlt : 0) | (m.shift ? server::kModShift : 0);
      EXPECT_EQ(spec->modifiers, want) << *text;
    }
  }
}

}  // namespace
}  // namespace kovra::settings
