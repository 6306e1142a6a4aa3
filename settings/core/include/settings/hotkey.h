// The screenshot hotkey as the settings window captures it. Key presses reach
// the window as a per-frame list taken in its window procedure; the capture
// looks only at the first press of a frame. The text it stores and shows is
// written by kovra/records/hotkey.h.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kovra/records/hotkey.h"

namespace kovra::settings {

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

// One frame of capturing: the first key press of `events` ends the capture on
// Escape (no change) or when format_hotkey accepts it (stored into `hotkey`);
// any other press is ignored and the capture goes on. True when `hotkey`
// changed.
bool capture_hotkey(bool& capturing, std::string& hotkey, std::span<const KeyEvent> events);

}  // namespace kovra::settings
