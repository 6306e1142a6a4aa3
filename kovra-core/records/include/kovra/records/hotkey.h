// The screenshot hotkey's text, the screenshotHotkey setting: read by the
// engine server, which registers it, and written and shown by the settings
// window, which captures it from a key press.
// The text: see kovra-core/records/formats/hotkey.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// The modifier bits as the system's hotkey registration takes them.
inline constexpr std::uint32_t kModAlt = 0x0001;
inline constexpr std::uint32_t kModControl = 0x0002;
inline constexpr std::uint32_t kModShift = 0x0004;
inline constexpr std::uint32_t kModWin = 0x0008;

struct HotkeySpec {
  std::uint32_t modifiers = 0;
  std::uint32_t key = 0;  // virtual-key code
  friend bool operator==(const HotkeySpec&, const HotkeySpec&) = default;
};

// "shift+alt+s", "Ctrl+Shift+F12", "cmd+1", "ctrl+numpad1": modifiers and
// exactly one key (a letter, a digit, f1 to f12, numpad0 to numpad9 for the
// keypad's digits). Shift alone is no modifier for a hotkey, as it would take
// a capital letter from every application. None: not a hotkey.
std::optional<HotkeySpec> parse_hotkey(std::string_view text);

// The modifiers held with a key press.
struct KeyMods {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool win = false;
};

// The text written for a combination: "ctrl", "alt", "shift" (those held, in
// this order) and the key's name, joined by "+". None unless Ctrl or Alt is
// held and the key is one a text can name; the Windows key plays no part.
std::optional<std::string> format_hotkey(const HotkeySpec& spec);
// The same for a key press, the key given by its name in any letter case
// ("S", "F12", "Numpad1"): only a key's own name counts ("F01" is none).
std::optional<std::string> format_hotkey(std::string_view key_name, KeyMods mods);

// The text on the capture button: each "+"-separated part of the stored text
// mapped ("alt" → "Alt", "cmd"/"win" → "Win", "shift" → "Shift", "ctrl" →
// "Ctrl", "numpad1" → "Num 1", anything else upper-cased) and joined by "+".
std::string hotkey_display_text(std::string_view stored);

}  // namespace kovra
