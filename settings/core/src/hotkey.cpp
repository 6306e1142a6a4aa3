/*
 * Maps virtual-key codes to key names, and turns a batch of key events into a stored hotkey while
 * capture is on. A hotkey's text comes from format_hotkey applied to the event's name and
 * modifiers. capture_hotkey switches capture off itself when the user cancels or a key is
 * accepted.
 */
#include "settings/hotkey.h"

#include <array>

namespace kovra::settings {

// Codes outside every listed range return an empty view.
std::string_view key_name_of_virtual_key(unsigned vk) {
  static constexpr std::array<std::string_view, 36> kAlnum{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B",
                                                           "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N",
                                                           "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
  static constexpr std::array<std::string_view, 24> kF{"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                                       "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                                       "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
  if (vk >= 0x30 && vk <= 0x39) return kAlnum[vk - 0x30];
  // Letters follow the ten digits in kAlnum, hence the offset of 10. For example, 0x43 gives index
  // 12, "C".
  if (vk >= 0x41 && vk <= 0x5A) return kAlnum[10 + vk - 0x41];
  static constexpr std::array<std::string_view, 10> kNumpad{"Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4",
                                                            "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9"};
  // The keypad's digits are keys of their own: a hotkey registered for the
  // top-row digit would not answer them.
  if (vk >= 0x60 && vk <= 0x69) return kNumpad[vk - 0x60];
  // 0x70 to 0x87 is 24 codes, matching the 24 entries of kF. For example, 0x7B gives index 11,
  // "F12".
  if (vk >= 0x70 && vk <= 0x87) return kF[vk - 0x70];
  switch (vk) {
    case 0x08:
      return "Backspace";
    case 0x09:
      return "Tab";
    case 0x0D:
      return "Enter";
    case 0x1B:
      return "Escape";
    case 0x20:
      return "Space";
    case 0x21:
      return "PageUp";
    case 0x22:
      return "PageDown";
    case 0x23:
      return "End";
    case 0x24:
      return "Home";
    case 0x25:
      return "ArrowLeft";
    case 0x26:
      return "ArrowUp";
    case 0x27:
      return "ArrowRight";
    case 0x28:
      return "ArrowDown";
    case 0x2D:
      return "Insert";
    case 0x2E:
      return "Delete";
    default:
      return {};
  }
}

// Only the first key-down event in the batch decides, and key-ups before it are skipped. Escape
// ends capture and leaves the hotkey as it was. A key that format_hotkey accepts ends capture and
// stores its text. Returns true only when the stored text actually changed.
bool capture_hotkey(bool& capturing, std::string& hotkey, std::span<const KeyEvent> events) {
  if (!capturing) return false;
  for (const KeyEvent& e : events) {
    if (!e.down) continue;
    if (e.name == "Escape") {
      capturing = false;
      return false;
    }
    if (auto text = format_hotkey(e.name, e.mods)) {
      capturing = false;
      bool changed = *text != hotkey;
      hotkey = std::move(*text);
      return changed;
    }
    // A key-down that format_hotkey rejects keeps capture on and ignores the rest of the batch.
    return false;
  }
  return false;
}

}  // namespace kovra::settings
