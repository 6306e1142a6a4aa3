/*
 * Converts text between UTF-8, UTF-32, UTF-16 and GB18030, and answers Unicode property questions
 * about it. All UTF-8 reading rests on utf8_scan and its maximal-subpart rule. As a result
 * utf8_next, utf8_valid, utf8_lossy and the backward step utf8_prev agree on where each character
 * starts and ends, and on where a U+FFFD goes. Property checks take ASCII fast paths, then
 * binary-search the sorted range and mapping arrays of text_tables.h. decode_text_bytes chooses a
 * decoder by byte-order mark, then by UTF-8 validity, and falls back to GB18030.
 */
#include "kovra/base/text.h"

#include <algorithm>
#include <array>

#include "text_tables.h"

namespace kovra {

namespace {

// Written for each invalid UTF-8 subpart, each unpaired surrogate in lossy UTF-16 decoding, and
// each non-scalar value given to utf8_append.
constexpr char32_t kReplacement = 0xFFFD;

// Result of utf8_scan: valid is true only when length bytes form one complete, well-formed
// character.
struct Utf8Scan {
  std::size_t length;  // bytes of the sequence, or of the maximal invalid subpart
  bool valid;
};

// Looks at the sequence that starts at s[i]. When it is not valid UTF-8, the
// length is that of its maximal subpart: the lead byte plus the continuation
// bytes that could still have begun a valid sequence (at least one byte).
// One U+FFFD per such subpart is the replacement rule of the Unicode standard
// and of the common library decoders.
Utf8Scan utf8_scan(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {1, true};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
  // 0xC0 and 0xC1 are left out: as two-byte leads they could only encode values below 0x80, which
  // would be overlong.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    // After 0xE0, a first continuation below 0xA0 would give an overlong three-byte form; 0xF0
    // with 0x90 below does the same for four bytes.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // Stray continuation bytes and 0xF5..0xFF each form a one-byte invalid subpart.
    return {1, false};
  }
  std::size_t k = 1;
  // The loop stops at the end of the input, so a truncated sequence leaves k below need. For
  // example, E2 82 at the very end returns {2, false}, which is one U+FFFD for both bytes.
  for (; k < need && i + k < s.size(); ++k) {
    unsigned char t = b(i + k);
    bool ok = k == 1 ? (t >= lo && t <= hi) : (t & 0xC0) == 0x80;
    // The bad byte is not counted, so it starts the next scan. For E0 80, 0x80 is below lo = 0xA0,
    // so this returns {1, false}; 0x80 is then scanned alone, giving two U+FFFD in all.
    if (!ok) return {k, false};
  }
  return {k, k == need};
}

// Scalar values are everything up to U+10FFFF except the surrogate block D800..DFFF.
bool is_scalar(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

bool in_ranges(std::span<const tables::CodeRange> ranges, char32_t c) {
  // The ranges must be sorted by first and must not overlap. upper_bound finds the first range
  // that starts past c, so only the range before it can contain c.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t v, const tables::CodeRange& r) { return v < r.first; });
  // A c before the first range, or in a gap between ranges, is not in the set.
  return it != ranges.begin() && c <= std::prev(it)->last;
}

// Start of the character that ends at `end` (end > 0). A byte that does not
// close a valid sequence stands alone, as utf8_next would read it.
std::size_t utf8_prev(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  // At most three continuation bytes are stepped over, the most that follow any valid lead.
  for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80; ++k) --start;
  Utf8Scan scan = utf8_scan(s, start);
  // If the lead found does not decode to exactly end, the last byte stands alone. For 41 82 with
  // end 2, the step back reaches 0, the scan there gives {1, true}, and 0 + 1 != 2, so the result
  // is 1.
  return scan.valid && start + scan.length == end ? start : end - 1;
}

// Whether, skipping case-ignorable characters, the next character is cased:
// the two halves of the Final_Sigma condition, looking backward from `pos`
// or forward from it.
bool cased_before(std::string_view s, std::size_t pos) {
  while (pos > 0) {
    std::size_t start = utf8_prev(s, pos);
    std::size_t i = start;
    // Decoding forward from the start that utf8_prev found gives the same value utf8_next would
    // read going forward.
    char32_t c = utf8_next(s, i);
    // The first character that is not case-ignorable decides; reaching the start of the text
    // counts as not cased.
    if (!in_ranges(tables::kCaseIgnorable, c)) return in_ranges(tables::kCased, c);
    pos = start;
  }
  return false;
}

bool cased_after(std::string_view s, std::size_t pos) {
  while (pos < s.size()) {
    // utf8_next advances pos past each character, so the loop always ends at s.size().
    char32_t c = utf8_next(s, pos);
    if (!in_ranges(tables::kCaseIgnorable, c)) return in_ranges(tables::kCased, c);
  }
  return false;
}

void append_lower(std::string& out, char32_t c) {
  const auto& special = tables::kSpecialLower;
  // Both tables must be sorted by from. Special mappings, which may produce several code points,
  // take priority over simple ones.
  auto sp = std::lower_bound(special.begin(), special.end(), c,
                             [](const tables::SpecialLower& m, char32_t v) { return m.from < v; });
  if (sp != special.end() && sp->from == c) {
    // Unused slots of to hold 0 and are skipped.
    for (char32_t t : sp->to)
      if (t != 0) utf8_append(out, t);
    return;
  }
  const auto& simple = tables::kSimpleLower;
  auto it = std::lower_bound(simple.begin(), simple.end(), c,
                             [](const tables::SimpleLower& m, char32_t v) { return m.from < v; });
  // A code point with no mapping in either table is appended unchanged.
  utf8_append(out, it != simple.end() && it->from == c ? it->to : c);
}

// UTF-16 units from a callback; none on an unpaired surrogate unless `lossy`.
template <typename Unit>
std::optional<std::string> utf16_decode(std::size_t count, Unit unit, bool lossy) {
  std::string out;
  out.reserve(count * 3 / 2);
  for (std::size_t i = 0; i < count; ++i) {
    char32_t u = unit(i);
    // A high surrogate combines only with a low one directly after it. D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      char32_t v = unit(i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        utf8_append(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    // Reached by a lone low surrogate, or by a high one not followed by a low one, including a
    // high one as the last unit.
    if (u >= 0xD800 && u <= 0xDFFF) {
      if (!lossy) return std::nullopt;
      u = kReplacement;
    }
    utf8_append(out, u);
  }
  return out;
}

// Code point of a GB18030 two-byte pointer (0 .. 23939). The committed index
// is compact; decoding reads it expanded into a flat table, built once.
char32_t gb18030_two_byte(std::uint32_t pointer) {
  // Built on the first call; static initialisation runs once even with concurrent callers. Each
  // segment fills pointers up to the next segment's first_pointer, and the last segment fills up
  // to kGb18030TwoBytePointers.
  static const auto table = [] {
    std::array<char16_t, tables::kGb18030TwoBytePointers> t{};
    const auto& segs = tables::kGb18030Segments;
    for (std::size_t i = 0; i < segs.size(); ++i) {
      std::uint32_t end = i + 1 < segs.size() ? segs[i + 1].first_pointer : tables::kGb18030TwoBytePointers;
      for (std::uint32_t p = segs[i].first_pointer; p < end; ++p) {
        std::uint32_t at = segs[i].value + (p - segs[i].first_pointer);
        // A literal segment indexes kGb18030Literals; any other segment's code points run straight
        // on from value.
        t[p] = char16_t(segs[i].literal ? tables::kGb18030Literals[at] : at);
      }
    }
    return t;
  }();
  // gb18030_decode passes at most (0xFE - 0x81) * 190 + 189 = 23939.
  return table[pointer];
}

// Code point of a GB18030 four-byte pointer, or none.
std::optional<char32_t> gb18030_ranges(std::uint32_t pointer) {
  // Pointers in these spans have no code point, and the caller then fails the whole decode.
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return std::nullopt;
  if (pointer == 7457) return 0xE7C7;
  const auto& ranges = tables::kGb18030Ranges;
  // The pointer belongs to the last range starting at or before it, and its code point is offset
  // linearly from that range's code_point.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), pointer,
                             [](std::uint32_t p, const tables::Gb18030Range& r) { return p < r.pointer; });
  const auto& r = *std::prev(it);  // the first range starts at pointer 0
  return r.code_point + (pointer - r.pointer);
}

}  // namespace

char32_t utf8_next(std::string_view s, std::size_t& pos) {
  // pos advances by the scanned length in both outcomes, so callers loop until pos reaches size;
  // an invalid subpart yields one U+FFFD.
  Utf8Scan scan = utf8_scan(s, pos);
  if (!scan.valid) {
    pos += scan.length;
    return kReplacement;
  }
  unsigned char c = static_cast<unsigned char>(s[pos]);
  std::size_t n = scan.length;
  // The lead keeps 7, 5, 4 or 3 payload bits and each continuation adds 6. For E2 82 AC: 0x2, then
  // 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
  pos += n;
  return cp;
}

void utf8_append(std::string& out, char32_t c) {
  // Surrogates and values past U+10FFFF cannot be encoded, so they become U+FFFD.
  if (!is_scalar(c)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // For 0x20AC: 0xE0 | 0x2 = E2, 0x80 | 0x02 = 82, 0x80 | 0x2C = AC.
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
  // An empty string is valid.
  for (std::size_t i = 0; i < s.size();) {
    Utf8Scan scan = utf8_scan(s, i);
    if (!scan.valid) return false;
    i += scan.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t run = 0;  // start of the pending valid stretch
  for (std::size_t i = 0; i < s.size();) {
    Utf8Scan scan = utf8_scan(s, i);
    if (!scan.valid) {
      // Valid bytes are copied in whole runs rather than decoded and re-encoded; each invalid
      // subpart adds one U+FFFD in its place.
      out.append(s.substr(run, i - run));
      out += "\xEF\xBF\xBD";
      run = i + scan.length;
    }
    i += scan.length;
  }
  out.append(s.substr(run));
  return out;
}

std::u32string utf8_to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(utf8_next(s, i));
  return out;
}

std::string u32_to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) utf8_append(out, c);
  return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view s) {
  return utf16_decode(
      s.size(), [&](std::size_t i) { return char32_t(s[i]); }, false);
}

std::string utf16_to_utf8_lossy(std::u16string_view s) {
  return *utf16_decode(
      s.size(), [&](std::size_t i) { return char32_t(s[i]); }, true);
}

std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = utf8_next(s, i);
    // Code points at or above 0x10000 become a surrogate pair; 0x1F600 gives D83D DE00. utf8_next
    // never returns a surrogate, so the else branch writes only BMP scalars.
    if (c >= 0x10000) {
      out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  // Counts every byte that is not a continuation byte; for valid UTF-8 this equals the number of
  // code points.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::optional<std::string> gb18030_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  // These hold the bytes of the sequence under way, with 0 meaning not yet read. That works
  // because every accepted lead, second and third byte is nonzero.
  unsigned first = 0, second = 0, third = 0;
  for (unsigned char byte : bytes) {
    if (third != 0) {
      if (byte < 0x30 || byte > 0x39) return std::nullopt;
      // 81 30 81 30 is pointer 0, and each step of the last digit adds 1.
      std::uint32_t pointer =
          (first - 0x81) * (10 * 126 * 10) + (second - 0x30) * (10 * 126) + (third - 0x81) * 10 + (byte - 0x30);
      first = second = third = 0;
      auto cp = gb18030_ranges(pointer);
      if (!cp) return std::nullopt;
      utf8_append(out, *cp);
    } else if (second != 0) {
      if (byte < 0x81 || byte > 0xFE) return std::nullopt;
      third = byte;
    } else if (first != 0) {
      // A digit right after the lead starts a four-byte sequence instead of a two-byte one.
      if (byte >= 0x30 && byte <= 0x39) {
        second = byte;
        continue;
      }
      unsigned lead = first;
      first = 0;
      if (!((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE))) return std::nullopt;
      // Trail bytes skip 0x7F, so 0x80 directly follows 0x7E. Lead 81 with trail 40 is pointer 0;
      // with trail 80 it is 0x80 - 0x41 = 63.
      unsigned offset = byte < 0x7F ? 0x40 : 0x41;
      utf8_append(out, gb18030_two_byte((lead - 0x81) * 190 + (byte - offset)));
    } else if (byte < 0x80) {
      out.push_back(char(byte));
    } else if (byte == 0x80) {
      // A single 0x80 decodes to U+20AC.
      utf8_append(out, 0x20AC);
    } else if (byte <= 0xFE) {
      first = byte;
    } else {
      return std::nullopt;
    }
  }
  // A sequence cut off by the end of the input is malformed.
  if (first != 0 || second != 0 || third != 0) return std::nullopt;
  return out;
}

std::optional<DecodedText> decode_text_bytes(std::string_view bytes) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2) {
    // A byte-order mark selects UTF-16 and is not copied into the text; it also decides the byte
    // order of each unit.
    bool le = byte(0) == 0xFF && byte(1) == 0xFE;
    bool be = byte(0) == 0xFE && byte(1) == 0xFF;
    if (le || be) {
      std::size_t units = (bytes.size() - 2) / 2;  // an odd last byte is ignored
      auto unit = [&](std::size_t i) {
        unsigned a = byte(2 + 2 * i), b = byte(3 + 2 * i);
        return char32_t(le ? (b << 8 | a) : (a << 8 | b));
      };
      // Strict: an unpaired surrogate rejects the whole input, with no fall-through to the other
      // decoders.
      auto text = utf16_decode(units, unit, false);
      if (!text) return std::nullopt;
      return DecodedText{std::move(*text), false};
    }
  }
  // Valid UTF-8 is taken byte for byte. The flag is true only when GB18030 produced the text.
  if (utf8_valid(bytes)) return DecodedText{std::string(bytes), false};
  auto text = gb18030_decode(bytes);
  if (!text) return std::nullopt;
  return DecodedText{std::move(*text), true};
}

bool is_han(char32_t c) {
  if (c >= 0x4E00 && c <= 0x9FFF) return true;
  if (c >= 0x3400 && c <= 0x4DBF) return true;
  if (c >= 0x20000 && c <= 0x2A6DF) return true;
  if (c >= 0x2A700 && c <= 0x2EE5F) return true;  // extensions C to I, back to back
  if (c >= 0x30000 && c <= 0x323AF) return true;  // extensions G and H
  // Of the compatibility block at U+F900, only these twelve code points count as Han.
  switch (c) {
    case 0xFA0E:
    case 0xFA0F:
    case 0xFA11:
    case 0xFA13:
    case 0xFA14:
    case 0xFA1F:
    case 0xFA21:
    case 0xFA23:
    case 0xFA24:
    case 0xFA27:
    case 0xFA28:
    case 0xFA29:
      return true;
    default:
      return false;
  }
}

bool is_han_block_char(char32_t c) {
  // Wider than is_han: it covers the whole F900..FAFF block and everything from U+20000 to
  // U+3134F.
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3134F);
}

bool is_cjk_core_char(char32_t c) { return c >= 0x3400 && c <= 0x9FFF; }

bool has_cjk_core_char(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Stops at the first code point in U+3400..U+9FFF; invalid bytes read as U+FFFD, which is
    // outside that range.
    if (is_cjk_core_char(utf8_next(s, i))) return true;
  }
  return false;
}

bool is_all_han(std::string_view s) {
  // An empty string is not all Han, and any invalid bytes decode to U+FFFD and fail.
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size();) {
    if (!is_han(utf8_next(s, i))) return false;
  }
  return true;
}

bool is_alphabetic(char32_t c) {
  // Setting bit 0x20 maps A..Z onto a..z, so one range test covers both cases.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return in_ranges(tables::kAlphabetic, c);
}

bool is_white_space(char32_t c) {
  // Space plus tab, line feed, vertical tab, form feed and carriage return (0x09..0x0D).
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return in_ranges(tables::kWhiteSpace, c);
}

// Nothing below U+0300 is looked up in the table.
bool is_grapheme_extend_or_zwj(char32_t c) { return c >= 0x300 && in_ranges(tables::kGraphemeExtendOrZwj, c); }

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // ASCII is lowered byte by byte, without decoding.
      out.push_back(b >= 'A' && b <= 'Z' ? char(b + 0x20) : char(b));
      ++i;
      continue;
    }
    // start is kept because cased_before must look back from the sigma's first byte, while i has
    // already moved past it.
    std::size_t start = i;
    char32_t c = utf8_next(s, i);
    if (c == 0x03A3) {
      // Capital sigma is the one contextual mapping applied regardless of
      // language: final form at the end of a word, as Final_Sigma defines it.
      bool final = cased_before(s, start) && !cased_after(s, i);
      // The final form U+03C2 is used only when a cased character comes before and none comes
      // after, so a lone capital sigma maps to U+03C3.
      utf8_append(out, final ? 0x03C2 : 0x03C3);
    } else {
      append_lower(out, c);
    }
  }
  return out;
}

bool has_control_char(std::string_view s) {
  // Only bytes below 0x20 count; every byte of a multibyte UTF-8 character is 0x80 or above, so
  // none of them match.
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0, end = s.size();
  while (begin < end) {
    std::size_t next = begin;
    // next is a copy, so begin moves only past characters that are white space.
    if (!is_white_space(utf8_next(s, next))) break;
    begin = next;
  }
  while (end > begin) {
    std::size_t start = utf8_prev(s, end);
    // Stops if the character would reach into what the front loop already passed.
    if (start < begin) break;
    std::size_t i = start;
    if (!is_white_space(utf8_next(s, i))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace kovra
