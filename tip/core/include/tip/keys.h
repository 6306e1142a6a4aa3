// Virtual keys as the input processor sees them: the table of named keys,
// the modifier keys that never become a Key, the layout-free characters of
// Ctrl and Alt shortcuts, and which UTF-16 units count as typed characters.
// The keyboard layout itself (ToUnicodeEx) is asked on the Windows side.
#pragma once

#include <cstdint>
#include <optional>

#include "kovra/input/events.h"

namespace kovra::tip {

// Shift in its three virtual keys (VK_SHIFT, VK_LSHIFT, VK_RSHIFT).
bool is_shift_vk(std::uint32_t vk);
// Shift, Ctrl, Alt and the Windows keys, in all their virtual keys.
bool is_modifier_vk(std::uint32_t vk);
// The Key of a virtual key that is not a character (Space is Char ' ');
// none for modifiers and for keys that type a character.
std::optional<Key> named_key(std::uint32_t vk);
// With Ctrl or Alt down the layout is not asked: letters, digits and the
// period (">" with Shift) only.
std::optional<char32_t> shortcut_char(std::uint32_t vk, bool shift);
// The one UTF-16 unit a layout produced, as a character: none for
// surrogates, control characters and C1 controls.
std::optional<char32_t> typed_unit(char16_t unit);
// The scan code of a key message's lParam (bits 16 to 23).
inline std::uint32_t scan_code(std::uint64_t lparam) { return static_cast<std::uint32_t>((lparam >> 16) & 0xFF); }
// Bit 30 of lParam: the key was already down (an auto-repeat).
inline bool was_down(std::uint64_t lparam) { return (lparam >> 30) & 1; }
// Right Shift is told by its scan code, whichever virtual key reports it.
inline constexpr std::uint32_t kRightShiftScan = 0x36;

}  // namespace kovra::tip
