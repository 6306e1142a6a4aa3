/*
 * Checks the language-bar button: its one-character mode text, the tooltip built from the switch
 * flags and an optional newer version, the menu built from the same inputs, and the action each
 * menu id maps to. describe flattens every MenuItem to "id flags text [dot]", so a whole menu can
 * be compared as a list of strings. MenuChoice values are compared whole, including the arguments
 * passed to the settings program and the key chord that is replayed.
 */
#include "tip/langbar.h"

#include <gtest/gtest.h>

#include <vector>

namespace kovra::tip {
namespace {

TEST(LangBar, TextAndTooltip) {
  EXPECT_EQ(button_text(true), "中");
  EXPECT_EQ(button_text(false), "英");
  ButtonFlags f;
  // Default ButtonFlags give Chinese mode with Wubi, and a missing version adds nothing to the
  // tooltip.
  EXPECT_EQ(button_tooltip(f, std::nullopt), "Tarnix输入法：中文 · 五笔（Shift 切换）");
  f[UserSwitch::Pinyin] = true;
  EXPECT_EQ(button_tooltip(f, std::string("0.3.21")), "Tarnix输入法：中文 · 拼音（Shift 切换） · 有新版本 0.3.21");
  // In English mode the tooltip drops the scheme.
  f[UserSwitch::Chinese] = false;
  EXPECT_EQ(button_tooltip(f, std::nullopt), "Tarnix输入法：英文（Shift 切换）");
}

std::vector<std::string> describe(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const MenuItem& m : items)
    out.push_back(std::to_string(m.id) + " " + std::to_string(m.flags) + " " + m.text + (m.dot ? " [dot]" : ""));
  return out;
}

TEST(LangBar, MenuItems) {
  ButtonFlags pinyin;
  pinyin[UserSwitch::Pinyin] = true;
  pinyin[UserSwitch::Gloss] = true;
  // Id 0 with flags 4 and empty text is a separator, and checked rows carry flag 1. The update row
  // leads with the dot only when a version is given, and the unselected scheme shows the
  // Ctrl+Shift+P shortcut. The status row 7 carries flag 16.
  EXPECT_EQ(describe(menu_items(pinyin, std::string("0.3.21"))),
            (std::vector<std::string>{"1 0 有新版本 0.3.21，点此更新… [dot]", "0 4 ", "8 0 五笔\tCtrl+Shift+P",
                                      "9 1 拼音", "0 4 ", "5 1 显示英文（单词学习）\tCtrl+Shift+E",
                                      "6 1 中文标点\tCtrl+.", "10 0 繁体\tCtrl+Shift+F", "0 4 ", "2 0 设置…",
                                      "11 0 中英查词…", "3 0 检查更新…", "4 0 反馈问题…", "0 4 ", "7 16 当前：中文"}));
  ButtonFlags wubi_english;
  wubi_english[UserSwitch::Chinese] = false;
  wubi_english[UserSwitch::Punctuation] = false;
  wubi_english[UserSwitch::Traditional] = true;
  auto items = describe(menu_items(wubi_english, std::nullopt));
  // Without a version, the update row and its separator are dropped: 15 items become 13.
  ASSERT_EQ(items.size(), 13u);
  EXPECT_EQ(items[0], "8 1 五笔");
  EXPECT_EQ(items[1], "9 0 拼音\tCtrl+Shift+P");
  EXPECT_EQ(items[4], "6 0 中文标点\tCtrl+.");
  EXPECT_EQ(items[5], "10 1 繁体\tCtrl+Shift+F");
  EXPECT_EQ(items.back(), "7 16 当前：英文");
}

TEST(LangBar, MenuChoices) {
  Mods cs;
  cs.ctrl = cs.shift = true;
  Mods c;
  c.ctrl = true;
  // Builds the choice that replays a key chord, the same one the menu's shortcut text names.
  auto send = [](char32_t ch, Mods m) { return MenuChoice{SendKey{EventKey{Key::character(ch), m}}}; };
  const MenuChoice ctrl_shift_p = send(U'P', cs);
  // Ids 1 and 3 both start the settings program with --update; id 2 starts it with no argument.
  EXPECT_EQ(menu_choice(1, false), MenuChoice{LaunchSettings{"--update"}});
  EXPECT_EQ(menu_choice(3, false), MenuChoice{LaunchSettings{"--update"}});
  EXPECT_EQ(menu_choice(2, false), MenuChoice{LaunchSettings{}});
  EXPECT_EQ(menu_choice(4, false), MenuChoice{LaunchSettings{"--feedback"}});
  EXPECT_EQ(menu_choice(11, false), MenuChoice{LaunchSettings{"--dictionary"}});
  EXPECT_EQ(menu_choice(5, false), send(U'E', cs));
  EXPECT_EQ(menu_choice(6, false), send(U'.', c));
  EXPECT_EQ(menu_choice(10, false), send(U'F', cs));
  // Id 8 sends Ctrl+Shift+P only with the flag true, and id 9 only with it false. The reverse, the
  // status row 7 and an unknown id such as 99 all do nothing.
  EXPECT_EQ(menu_choice(8, true), ctrl_shift_p);
  EXPECT_EQ(menu_choice(8, false), MenuChoice{DoNothing{}});
  EXPECT_EQ(menu_choice(9, false), ctrl_shift_p);
  EXPECT_EQ(menu_choice(9, true), MenuChoice{DoNothing{}});
  EXPECT_EQ(menu_choice(7, true), MenuChoice{DoNothing{}});
  EXPECT_EQ(menu_choice(99, true), MenuChoice{DoNothing{}});
}

}  // namespace
}  // namespace kovra::tip
