// Unicode text helpers: UTF-8/UTF-16, the decoding rule for text files from the
// user, character properties generated from the Unicode Character Database,
// and the Han test. All text inside the core is UTF-8 in std::string.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// Decodes one scalar value at `pos` (< s.size()) and advances pos. Callers
// normally hold validated text; an invalid sequence reads as U+FFFD and is
// skipped as utf8_lossy skips it.
char32_t utf8_next(std::string_view s, std::size_t& pos);
// Appends c; a surrogate or a value above U+10FFFF is written as U+FFFD.
void utf8_append(std::string& out, char32_t c);
bool utf8_valid(std::string_view bytes);
// Invalid sequences become U+FFFD, one per maximal invalid subpart (the
// truncated sequence E4 BD gives one U+FFFD, E0 80 gives two).
std::string utf8_lossy(std::string_view bytes);
std::u32string utf8_to_u32(std::string_view s);
std::string u32_to_utf8(std::u32string_view s);

// UTF-16 in host order. None on an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view s);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view s);
std::u16string utf8_to_utf16(std::string_view s);

// Number of Unicode scalar values.
std::size_t char_count(std::string_view s);

// GB18030 as the WHATWG Encoding Standard decodes it, without replacement;
// none on malformed input, including a sequence cut off at the end. The same
// tables serve every platform (the system converters differ from WHATWG and
// from each other).
std::optional<std::string> gb18030_decode(std::string_view bytes);

struct DecodedText {
  std::string text;
  bool from_gb18030 = false;
};
// The one rule for text files from the user: UTF-16 by byte order mark, else
// UTF-8 when valid (a UTF-8 BOM stays as U+FEFF), else GB18030.
std::optional<DecodedText> decode_text_bytes(std::string_view bytes);

// The Han test: the CJK unified ideographs (U+3400 to U+4DBF, U+4E00 to
// U+9FFF, the supplementary-plane extensions and the twelve unified
// ideographs among U+FA0E to U+FA29). Import, document words, phrase learning
// and the statistics' ideograph count all use it.
bool is_han(char32_t c);
// The wider Han blocks of the character kind before the caret: U+3400 to
// U+4DBF, U+4E00 to U+9FFF, all of U+F900 to U+FAFF (compatibility
// ideographs too) and all of U+20000 to U+3134F.
bool is_han_block_char(char32_t c);
// U+3400 to U+9FFF, the one range the quick "may hold Chinese" tests look at
// (traditional conversion skips a text without such a character).
bool is_cjk_core_char(char32_t c);
// Holds a character of that range anywhere.
bool has_cjk_core_char(std::string_view s);
// Not empty and every character Han.
bool is_all_han(std::string_view s);

// Properties from the Unicode Character Database (generated tables).
bool is_alphabetic(char32_t c);              // Alphabetic derived property
bool is_white_space(char32_t c);             // White_Space property
bool is_grapheme_extend_or_zwj(char32_t c);  // Grapheme_Cluster_Break Extend or ZWJ

// Full Unicode lower-casing: the one-character mappings plus the
// unconditional multi-character ones ("İ" becomes "i̇"); no language-specific
// rules. Capital sigma becomes final "ς" where the Final_Sigma condition
// holds (after a cased letter, not before one, case-ignorables skipped),
// otherwise "σ".
std::string to_lower(std::string_view s);

// True when s holds a C0 control character (U+0000 to U+001F), which no
// line of a learned-data file may carry inside a field.
bool has_control_char(std::string_view s);

// Trims White_Space characters at both ends.
std::string_view trim_white_space(std::string_view s);

// Transparent hashing, so that maps keyed by std::string answer string_view
// lookups without building a string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

}  // namespace kovra
