// Small character and modifier predicates shared by the key handling files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kovra/base/text.h"
#include "kovra/input/events.h"

namespace kovra::keys {

inline bool is_ascii_lower(char32_t c) { return c >= U'a' && c <= U'z'; }
inline bool is_ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
inline bool is_ascii_letter(char32_t c) { return is_ascii_lower(c) || is_ascii_upper(c); }
inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool is_ascii_alnum(char32_t c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// Shift and nothing else.
inline bool shift_alone(const Mods& m) { return m.shift && !m.ctrl && !m.alt && !m.meta; }
// Ctrl without Alt and the Windows keys (Shift allowed).
inline bool ctrl_alone(const Mods& m) { return m.ctrl && !m.alt && !m.meta; }
// No Ctrl, Alt or Windows key (Shift allowed).
inline bool no_command_mods(const Mods& m) { return !m.ctrl && !m.alt && !m.meta; }

// The digit 1 to 9 as a number, or 0 for any other character.
inline std::size_t digit_1_to_9(char32_t c) { return c >= U'1' && c <= U'9' ? static_cast<std::size_t>(c - U'0') : 0; }

inline std::string char_text(char32_t c) {
  std::string out;
  utf8_append(out, c);
  return out;
}

// The last scalar value of UTF-8 text (the text must not be empty).
inline char32_t last_char(std::string_view s) {
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  return utf8_next(s, pos);
}

// Drops the last scalar value of UTF-8 text, if any.
inline void pop_last_char(std::string& s) {
  if (s.empty()) return;
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  s.erase(start);
}

}  // namespace kovra::keys
