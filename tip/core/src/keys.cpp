/*
 * Maps virtual-key codes to the engine's keys: which codes are modifiers, which are named keys,
 * which give a character while Ctrl or Alt is held, and which typed UTF-16 units are kept as
 * characters.
 */
#include "tip/keys.h"

namespace kovra::tip {

bool is_shift_vk(std::uint32_t vk) { return vk == 16 || vk == 160 || vk == 161; }

bool is_modifier_vk(std::uint32_t vk) {
  return vk == 16 || vk == 17 || vk == 18 || vk == 91 || vk == 92 || (vk >= 160 && vk <= 165);
}

std::optional<Key> named_key(std::uint32_t vk) {
  using K = Key::Kind;
  switch (vk) {
    case 8:
      return Key::named(K::Backspace);
    case 9:
      return Key::named(K::Tab);
    case 13:
      return Key::named(K::Enter);
    case 27:
      return Key::named(K::Escape);
    case 32:
      return Key::character(U' ');
    case 33:
      return Key::named(K::PageUp);
    case 34:
      return Key::named(K::PageDown);
    case 35:
      return Key::named(K::End);
    case 36:
      return Key::named(K::Home);
    case 37:
      return Key::named(K::Left);
    case 38:
      return Key::named(K::Up);
    case 39:
      return Key::named(K::Right);
    case 40:
      return Key::named(K::Down);
    case 45:
      return Key::named(K::Other);  // Insert
    case 46:
      return Key::named(K::Delete);
    default:
      // Any other code gives none, so the caller can try the keyboard layout next.
      if (vk >= 112 && vk <= 135) return Key::named(K::Other);  // F1 to F24
      return std::nullopt;
  }
}

std::optional<char32_t> shortcut_char(std::uint32_t vk, bool shift) {
  // Only letters depend on Shift: 65 gives 'a' without it and 'A' with it; digits keep their code
  // either way.
  if (vk >= 'A' && vk <= 'Z') return static_cast<char32_t>(shift ? vk : vk + ('a' - 'A'));
  if (vk >= '0' && vk <= '9') return static_cast<char32_t>(vk);
  if (vk == 190) return shift ? U'>' : U'.';  // VK_OEM_PERIOD
  return std::nullopt;
}

std::optional<char32_t> typed_unit(char16_t unit) {
  if (unit >= 0xD800 && unit <= 0xDFFF) return std::nullopt;
  // Surrogates, control units below 32, and units 127 through 159 type nothing and give none.
  if (unit < 32 || (unit >= 127 && unit <= 159)) return std::nullopt;
  return static_cast<char32_t>(unit);
}

}  // namespace kovra::tip
