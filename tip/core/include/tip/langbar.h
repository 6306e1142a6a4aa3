// The language-bar button without the framework: its text, tooltip, menu
// items (one of them marked by the red dot of a known newer release, painted
// by tip/view/update_dot.h) and what each menu choice does. The COM object
// (langbar_win.cpp) hands these to the framework.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kovra/input/events.h"
#include "kovra/input/typing_state.h"

namespace kovra::tip {

// Menu item flags as the framework takes them.
inline constexpr std::uint32_t kMenuChecked = 0x0001;
inline constexpr std::uint32_t kMenuSeparator = 0x0004;
inline constexpr std::uint32_t kMenuGrayed = 0x0010;

struct MenuItem {
  std::uint32_t id = 0;  // 0 for a separator
  std::uint32_t flags = 0;
  std::string text;
  bool dot = false;  // carries the red-dot bitmap
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// The user's switches as the button shows them; Chinese mode with Chinese
// punctuation until an answer tells.
struct ButtonFlags {
  SwitchValues on = kStartSwitches;
  bool operator[](UserSwitch s) const { return on[index_of(s)]; }
  bool& operator[](UserSwitch s) { return on[index_of(s)]; }
};

std::string button_text(bool chinese);
std::string button_tooltip(const ButtonFlags& f, const std::optional<std::string>& note);
std::vector<MenuItem> menu_items(const ButtonFlags& f, const std::optional<std::string>& note);

// What a menu choice does: start the settings program (with an option or
// none), send a shortcut key to the engine, or nothing.
struct LaunchSettings {
  std::optional<std::string> option;
  friend bool operator==(const LaunchSettings&, const LaunchSettings&) = default;
};
struct SendKey {
  EventKey key;
  friend bool operator==(const SendKey&, const SendKey&) = default;
};
struct DoNothing {
  friend bool operator==(const DoNothing&, const DoNothing&) = default;
};
using MenuChoice = std::variant<DoNothing, LaunchSettings, SendKey>;
MenuChoice menu_choice(std::uint32_t id, bool pinyin);

}  // namespace kovra::tip
