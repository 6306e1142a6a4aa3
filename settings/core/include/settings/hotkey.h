// The screenshot hotkey as the settings window captures and shows it. Key
// presses reach the window as a per-frame list taken in its window procedure;
// the capture looks only at the first press of a frame.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kovra::settings {

struct KeyMods {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool win = false;
};

// One key press or release of a frame, modifiers aside. `name` is the key's
// name: "A".."Z", "0".."9", "Numpad0".."Numpad9", "F1".."F24", "Escape",
// "Enter", ...
struct KeyEvent {
  std::string name;
  KeyMods mods;
  bool down = true;
};

// The name of a Windows virtual-key code; empty for the modifier keys and
// for keys that have none (they make no key events).
std::string_view key_name_of_virtual_key(unsigned vk);

// The stored text of a combination: "ctrl", "alt", "shift" (those held, in
// this order) and the lower-cased key name joined by "+". None unless Ctrl or
// Alt is held and the key is F1..F12, one ASCII letter or digit, or a keypad
// digit ("numpad0".."numpad9", which the engine server registers as that
// keypad key); the Windows key plays no part.
std::optional<std::string> format_hotkey(std::string_view key_name, KeyMods mods);

// The text on the capture button: each "+"-separated part of the stored text
// mapped ("alt" → "Alt", "cmd"/"win" → "Win", "shift" → "Shift", "ctrl" →
// "Ctrl", "numpad1" → "Num 1", anything else upper-cased) and joined by "+".
std::string hotkey_display_text(std::string_view stored);

// One frame of capturing: the first key press of `events` ends the capture on
// Escape (no change) or when format_hotkey accepts it (stored into `hotkey`);
// any other press is ignored and the capture goes on. True when `hotkey`
// changed.
bool capture_hotkey(bool& capturing, std::string& hotkey, std::span<const KeyEvent> events);

}  // namespace kovra::settings
