/*
 * Builds the language bar: the button's text and tooltip, the menu items from the current switches
 * and an optional new-version note, and the action for a chosen menu id. The ids that menu_items
 * builds are the ones menu_choice maps, so a change to one needs the same change to the other.
 */
#include "tip/langbar.h"

namespace kovra::tip {

std::string button_text(bool chinese) { return chinese ? "中" : "英"; }

std::string button_tooltip(const ButtonFlags& f, const std::optional<std::string>& note) {
  std::string mode = !f[UserSwitch::Chinese] ? "英文" : f[UserSwitch::Pinyin] ? "中文 · 拼音" : "中文 · 五笔";
  std::string tip = "Tarnix输入法：" + mode + "（Shift 切换）";
  if (note) tip += " · 有新版本 " + *note;
  return tip;
}

std::vector<MenuItem> menu_items(const ButtonFlags& f, const std::optional<std::string>& note) {
  const MenuItem sep{0, kMenuSeparator, "", false};
  auto checked = [](bool on) { return on ? kMenuChecked : 0u; };
  std::vector<MenuItem> items;
  if (note) {
    items.push_back(MenuItem{1, 0, "有新版本 " + *note + "，点此更新…", true});
    items.push_back(sep);
  }
  // Each of these two items carries the Ctrl+Shift+P hint only when it is the unchecked one, the
  // mode that shortcut would switch to.
  items.push_back(
      MenuItem{8, checked(!f[UserSwitch::Pinyin]), f[UserSwitch::Pinyin] ? "五笔\tCtrl+Shift+P" : "五笔", false});
  items.push_back(
      MenuItem{9, checked(f[UserSwitch::Pinyin]), f[UserSwitch::Pinyin] ? "拼音" : "拼音\tCtrl+Shift+P", false});
  items.push_back(sep);
  items.push_back(MenuItem{5, checked(f[UserSwitch::Gloss]), "显示英文（单词学习）\tCtrl+Shift+E", false});
  items.push_back(MenuItem{6, checked(f[UserSwitch::Punctuation]), "中文标点\tCtrl+.", false});
  items.push_back(MenuItem{10, checked(f[UserSwitch::Traditional]), "繁体\tCtrl+Shift+F", false});
  items.push_back(sep);
  items.push_back(MenuItem{2, 0, "设置…", false});
  items.push_back(MenuItem{11, 0, "中英查词…", false});
  items.push_back(MenuItem{3, 0, "检查更新…", false});
  items.push_back(MenuItem{4, 0, "反馈问题…", false});
  items.push_back(sep);
  // The grayed status item 7 has no case in menu_choice, so choosing it does nothing.
  items.push_back(MenuItem{7, kMenuGrayed, f[UserSwitch::Chinese] ? "当前：中文" : "当前：英文", false});
  return items;
}

MenuChoice menu_choice(std::uint32_t id, bool pinyin) {
  auto key = [](char32_t c, bool shift) {
    Mods m;
    m.ctrl = true;
    m.shift = shift;
    return SendKey{EventKey{Key::character(c), m}};
  };
  switch (id) {
    // Ids 1 and 3 both start the settings program with the update argument.
    case 1:
    case 3:
      return LaunchSettings{"--update"};
    case 2:
      return LaunchSettings{};
    case 4:
      return LaunchSettings{"--feedback"};
    case 11:
      return LaunchSettings{"--dictionary"};
    case 5:
      return key(U'E', true);
    case 6:
      return key(U'.', false);
    case 8:
      // The shortcut is sent only when it would change the mode: item 8 while pinyin is on, item 9
      // while it is off.
      return pinyin ? MenuChoice{key(U'P', true)} : MenuChoice{DoNothing{}};
    case 9:
      return pinyin ? MenuChoice{DoNothing{}} : MenuChoice{key(U'P', true)};
    case 10:
      return key(U'F', true);
    default:
      return DoNothing{};
  }
}

}  // namespace kovra::tip
