/*
 * Decodes UTF-8 one scalar value at a time and tells whether a string holds only white space.
 * utf8_step is the shared decoder, and is_blank walks a string with it, stopping at the first byte
 * that fails to decode.
 */
#include "shot/text.h"

namespace shot {

Utf8Step utf8_step(std::string_view s, std::size_t i) {
  // Reads s[i] unchecked, so the caller must keep i below s.size().
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  char32_t cp = 0, min = 0;
  if (b0 < 0x80)
    n = 1, cp = b0;
  else if ((b0 & 0xE0) == 0xC0)
    n = 2, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    n = 3, cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    n = 4, cp = b0 & 0x07, min = 0x10000;
  bool ok = n > 0 && i + n <= s.size();
  for (std::size_t k = 1; ok && k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) ok = false;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and surrogates. For example, C0 80 assembles to
  // 0, but min is 0x80, so it counts as one bad byte. Every failure advances exactly one byte, so
  // the caller picks up again at the next byte.
  if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
  if (!ok) return {1, std::nullopt};
  return {n, cp};
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_blank(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Step step = utf8_step(utf8, i);
    if (!step.cp || !is_white_space(*step.cp)) return false;
    i += step.length;
  }
  return true;
}

}  // namespace shot
