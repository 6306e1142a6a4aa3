// What reaches the application: Chinese punctuation, full width, the
// alternating quotes and the automatic space between Chinese and Latin text.
#include "kovra/base/text.h"
#include "kovra/input/processor.h"

namespace kovra {
namespace {

bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Returns the Chinese mark for an ASCII punctuation key, or nullopt so that the caller falls
// through to full width. '/' maps only with slash_as_dunhao. For quotes, an open flag gives the
// closing mark, so the marks alternate.
std::optional<std::string_view> chinese_punctuation(char32_t ch, bool slash_as_dunhao, bool dq_open, bool sq_open) {
  switch (ch) {
    case U',':
      return "，";
    case U'.':
      return "。";
    case U'?':
      return "？";
    case U'!':
      return "！";
    case U':':
      return "：";
    case U';':
      return "；";
    case U'(':
      return "（";
    case U')':
      return "）";
    case U'<':
      return "《";
    case U'>':
      return "》";
    case U'$':
      return "￥";
    case U'[':
      return "【";
    case U']':
      return "】";
    case U'~':
      return "～";
    case U'^':
      return "……";
    case U'_':
      return "——";
    case U'\\':
      return "、";
    case U'/':
      if (slash_as_dunhao) return "、";
      return std::nullopt;
    case U'"':
      return dq_open ? "”" : "“";
    case U'\'':
      return sq_open ? "’" : "‘";
    default:
      return std::nullopt;
  }
}

// A full-width letter or digit: the hint about full width is worth showing.
bool has_full_width_alnum(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = utf8_next(text, pos);
    // The full-width forms U+FF01..U+FF5E mirror ASCII '!'..'~' at an offset of 0xFEE0, e.g.
    // U+FF21 becomes 'A'.
    if (c >= 0xFF01 && c <= 0xFF5E) {
      char32_t narrow = c - 0xFEE0;
      if (is_ascii_letter(narrow) || is_ascii_digit(narrow)) return true;
    }
  }
  return false;
}

// Steps back over the UTF-8 continuation bytes at the end, then one byte more onto the lead byte.
// Example: for the 3 bytes of "中", start goes from 3 to 1, then to 0. For "ab", start goes from 2
// to 1, giving 'b'.
char32_t last_char(std::string_view text) {
  std::size_t start = text.size();
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  if (start > 0) --start;
  std::size_t pos = start;
  return utf8_next(text, pos);
}

}  // namespace

std::optional<std::string> Processor::punctuation_for(char32_t ch, const Mods& mods) const {
  const bool shift_alone = mods.shift && !mods.ctrl && !mods.alt && !mods.meta;
  // Shift with a letter, or while a Latin run is going on, in Chinese mode with no code: the
  // character stays ASCII.
  if (shift_alone && mode == Mode::Chinese && composition.code.empty() && (is_ascii_letter(ch) || caret.latin_run))
    return std::nullopt;
  // After a digit, ':' and '.' stay half width, so "3.14" and "12:30" come out as typed.
  if (settings.half_width_after_digits && (ch == U':' || ch == U'.') && composition.code.empty() && caret.last_alnum &&
      is_ascii_digit(*caret.last_alnum))
    return std::nullopt;
  // The Chinese table is checked before full width, so a mapped mark never becomes full-width
  // ASCII.
  if (settings.chinese_punctuation_enabled) {
    if (auto p = chinese_punctuation(ch, settings.slash_as_dunhao, caret.double_quote_open, caret.single_quote_open))
      return std::string(*p);
  }
  if (settings.full_width) {
    if (is_ascii_digit(ch) && settings.half_width_digits) return std::nullopt;
    // Printable ASCII moves to its full-width form by adding 0xFEE0, e.g. 'A' becomes U+FF21;
    // digits are exempt when half_width_digits is set.
    if (ch >= U'!' && ch <= U'~') {
      std::string out;
      utf8_append(out, ch + 0xFEE0);
      return out;
    }
  }
  return std::nullopt;
}

void Processor::commit_text(std::string_view text, double now, bool end_chain) {
  std::string out = convert_output(text);
  // Ending the chain also resets the hint run and drops the last commit, so a Backspace cannot
  // retract across this text.
  if (end_chain) {
    hints.chars.clear();
    engine.break_chain(now);
    retraction.last_commit.reset();
  }
  // The quote state changes only when the output is exactly one quote mark.
  if (out == "“")
    caret.double_quote_open = true;
  else if (out == "”")
    caret.double_quote_open = false;
  else if (out == "‘")
    caret.single_quote_open = true;
  else if (out == "’")
    caret.single_quote_open = false;

  std::string result;
  if (!out.empty()) {
    std::size_t pos = 0;
    // A space is inserted at a Han/Latin or Han/digit boundary in either direction, judged by the
    // first character of the output and the caret's last kind. Example: after Han, "abc" with
    // auto_space_latin goes out as " abc".
    CharKind k = char_kind(utf8_next(out, pos));
    CharKind p = caret.last_kind;
    bool space = (p == CharKind::Han && ((k == CharKind::Letter && settings.auto_space_latin) ||
                                         (k == CharKind::Digit && settings.auto_space_digits))) ||
                 (p == CharKind::Letter && k == CharKind::Han && settings.auto_space_latin) ||
                 (p == CharKind::Digit && k == CharKind::Han && settings.auto_space_digits);
    if (space) result = " ";
  }
  result += out;
  if (!result.empty()) {
    // The caret takes its kind from the last character sent. last_alnum is kept only in Chinese
    // mode, for the digit check in punctuation_for.
    char32_t last = last_char(result);
    caret.last_kind = char_kind(last);
    if (mode == Mode::Chinese && (is_ascii_letter(last) || is_ascii_digit(last)))
      caret.last_alnum = last;
    else
      caret.last_alnum.reset();
  } else {
    caret.last_alnum.reset();
  }
  // Worked out before the result is moved; the width hint is shown once only, and only for
  // full-width letters or digits.
  const bool hint = settings.full_width && !result.empty() && !width.hint_shown && has_full_width_alnum(out);
  push(ActionCommit{std::move(result)});
  if (hint) {
    width.hint_shown = true;
    push(ActionIndicator{"全角 · Shift+空格 切换"});
  }
}

}  // namespace kovra
