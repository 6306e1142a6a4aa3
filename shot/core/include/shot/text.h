// UTF-8 as the tool reads it: one scalar value at a time, invalid bytes
// counted one by one, and what shows nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace shot {

// One step through UTF-8 text at byte i (i < s.size()): the length of a
// valid, shortest-form scalar value and its code point, or length 1 and no
// code point for a byte that starts none.
struct Utf8Step {
  std::size_t length;
  std::optional<char32_t> cp;
};
Utf8Step utf8_step(std::string_view s, std::size_t i);

// Unicode white space (the White_Space property): the ASCII blanks and line
// breaks, NEL, no-break spaces, the typographic spaces, the line and
// paragraph separators and the ideographic space U+3000.
bool is_white_space(char32_t cp);
// Text that shows nothing: empty or only white space. Bytes that are not
// UTF-8 are not blank (they show as replacement marks).
bool is_blank(std::string_view utf8);

}  // namespace shot
