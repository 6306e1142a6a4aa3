/*
 * UTF-8 helpers and Han-character checks. The private utf8_seq_len is the one validator: it checks
 * the lead byte's range and each continuation byte, and rejects overlong forms, surrogates and
 * code points above U+10FFFF. utf8_next, utf8_valid and utf8_lossy all step through a string by
 * its answer, and on a bad byte they move on by one byte. is_all_han decodes with utf8_next and
 * tests each code point with is_han.
 */
#include "kovra/text.h"

namespace kovra {

namespace {
// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
std::size_t utf8_seq_len(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t left = s.size() - i;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && (b(i + 1) & 0xC0) == 0x80 ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3) return 0;
    unsigned char c1 = b(i + 1);
    // E0 needs a second byte of at least A0, because E0 80 80 would be an overlong U+0000. ED
    // stops at 9F so the surrogates D800..DFFF are refused.
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    if (c1 < lo || c1 > hi || (b(i + 2) & 0xC0) != 0x80) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4) return 0;
    unsigned char c1 = b(i + 1);
    // F0 needs at least 90 so that no four-byte form encodes below U+10000. F4 stops at 8F so
    // nothing above U+10FFFF gets through.
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    if (c1 < lo || c1 > hi || (b(i + 2) & 0xC0) != 0x80 || (b(i + 3) & 0xC0) != 0x80) return 0;
    return 4;
  }
  return 0;
}
}  // namespace

char32_t utf8_next(std::string_view s, std::size_t& pos) {
  // Precondition: pos < s.size(), because the lead byte is read before any check.
  unsigned char c = static_cast<unsigned char>(s[pos]);
  std::size_t n = utf8_seq_len(s, pos);
  if (n == 0) {
    // A bad sequence moves on by one byte only, so the next byte is tried as a new lead byte.
    ++pos;
    return 0xFFFD;
  }
  // For "é" (C3 A9), n is 2 and cp starts as C3 & 1F = 3. The loop then gives (3 << 6) | 0x29 =
  // 0xE9.
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
  pos += n;
  return cp;
}

// The encoded length is chosen by thresholds on c. For example, U+4F60 takes the three-byte branch
// and becomes E4 BD A0.
void utf8_append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

bool utf8_valid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_seq_len(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_seq_len(s, i);
    if (n == 0) {
      // These are the three UTF-8 bytes of U+FFFD. One is written for each bad byte, the same as
      // in utf8_next.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx). The input is not validated, so a
  // stray lead byte still counts as a character.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool is_han(char32_t c) {
  if (c >= 0x4E00 && c <= 0x9FFF) return true;
  if (c >= 0x3400 && c <= 0x4DBF) return true;
  if (c >= 0x20000 && c <= 0x2A6DF) return true;
  if (c >= 0x2A700 && c <= 0x2EE5F) return true;  // B740..EE5F ranges are contiguous with A700..B73F
  if (c >= 0x30000 && c <= 0x323AF) return true;
  // Only these single code points of the compatibility block count as Han; the rest of that block
  // falls to default.
  switch (c) {
    case 0xFA0E: case 0xFA0F: case 0xFA11: case 0xFA13: case 0xFA14: case 0xFA1F:
    case 0xFA21: case 0xFA23: case 0xFA24: case 0xFA27: case 0xFA28: case 0xFA29:
      return true;
    default:
      return false;
  }
}

bool is_all_han(std::string_view s) {
  // An empty string is not all Han. A bad byte decodes as U+FFFD, which is not Han, so invalid
  // UTF-8 also returns false.
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size();) {
    if (!is_han(utf8_next(s, i))) return false;
  }
  return true;
}

}  // namespace kovra
