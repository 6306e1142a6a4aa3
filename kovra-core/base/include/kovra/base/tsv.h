// Reading and writing the tab-separated text of the stores: lines cut at LF,
// fields cut at TAB, all as views into the text (nothing is copied while a
// file is read). Each store keeps its own rules on top: whether a CR before
// the LF is dropped, which lines are skipped, how many fields a line needs.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "kovra/base/text.h"

namespace kovra {

// Whether a CR right before an LF belongs to its line. A CR anywhere else
// always does.
enum class CrBeforeLf { Keep, Drop };

// The lines of a text, cut at LF only. A line holds no LF; a text ending in
// LF has no empty line after it, and an empty text has no line.
class TextLines {
 public:
  explicit TextLines(std::string_view text, CrBeforeLf cr = CrBeforeLf::Keep)
      : rest_(text), drop_cr_(cr == CrBeforeLf::Drop) {}

  // The next line, false after the last.
  bool next(std::string_view& line) {
    if (rest_.empty()) return false;
    const std::size_t nl = rest_.find('\n');
    if (nl == std::string_view::npos) {
      line = rest_;
      rest_ = {};
      ended_by_lf_ = false;
    } else {
      line = rest_.substr(0, nl);
      rest_.remove_prefix(nl + 1);
      ended_by_lf_ = true;
      if (drop_cr_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    return true;
  }
  // Whether the line last answered was followed by an LF (the last line of a
  // text need not be).
  bool ended_by_lf() const { return ended_by_lf_; }

 private:
  std::string_view rest_;
  bool drop_cr_ = false;
  bool ended_by_lf_ = false;
};

// The line without one CR at its end: CR LF read as LF.
inline std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// U+FEFF in UTF-8: what some editors put before the text of a file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What reading the lines of a learned store found.
struct EntryLines {
  std::size_t read = 0;    // lines read as entries
  std::size_t unread = 0;  // lines that may hold something and were not read
  // Whether a save, which writes only what was read, drops nothing of the text.
  bool whole() const { return unread == 0; }
};

// Hands each line of a learned store's text that may hold an entry to `take`,
// which answers whether it read one. A line ends at LF, CR LF or a lone CR,
// so a file saved by any editor reads the same; a byte-order mark before the
// text is passed over, as are empty lines. A line that is not UTF-8, holds a
// C0 control character other than TAB or begins with a byte-order mark is not
// handed over, and the lines around it still read.
//
// `header` is the comment line a format with comments starts with (empty for
// formats without): lines beginning with '#' are not handed over, the header
// passes silently and any other comment counts as unread, since a save would
// not write it back. Every line `take` refuses counts as unread too.
template <typename Take>
EntryLines read_entry_lines(std::string_view text, std::string_view header, Take&& take) {
  EntryLines seen;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  while (!text.empty()) {
    // One pass finds the end of the line and any control character in it.
    std::size_t end = 0;
    bool control = false;
    for (; end < text.size(); ++end) {
      const auto c = static_cast<unsigned char>(text[end]);
      if (c >= 0x20 || c == '\t') continue;
      if (c == '\r' || c == '\n') break;
      control = true;
    }
    const std::string_view line = text.substr(0, end);
    const bool cr_lf = end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n';
    text.remove_prefix(std::min(text.size(), end + (cr_lf ? 2 : 1)));
    if (line.empty()) continue;
    if (!header.empty() && line.front() == '#') {
      if (line != header) ++seen.unread;
      continue;
    }
    // A mark at the start of a line would vanish once the line came first in
    // the file: no entry begins with one.
    if (!control && !line.starts_with(kByteOrderMark) && utf8_valid(line) && take(line)) {
      ++seen.read;
    } else {
      ++seen.unread;
    }
  }
  return seen;
}

// The fields of a line, cut at TAB, one after the other. A line without TAB
// is one field; an empty line is one empty field.
class TsvCursor {
 public:
  explicit TsvCursor(std::string_view line) : rest_(line) {}

  // The next field, false after the last.
  bool next(std::string_view& field) {
    if (done_) return false;
    const std::size_t tab = rest_.find('\t');
    if (tab == std::string_view::npos) {
      field = rest_;
      done_ = true;
    } else {
      field = rest_.substr(0, tab);
      rest_.remove_prefix(tab + 1);
    }
    return true;
  }
  // Whether fields follow the one last answered.
  bool more() const { return !done_; }

 private:
  std::string_view rest_;
  bool done_ = false;
};

// The first N fields of a line. Every field ends at the next TAB, the N-th
// too: what follows it is not read, and more() tells whether anything does.
template <std::size_t N>
class TsvFields {
 public:
  explicit TsvFields(std::string_view line) : cursor_(line) {
    while (n_ < N && cursor_.next(f_[n_])) ++n_;
  }
  // The fields found, at most N.
  std::size_t size() const { return n_; }
  std::string_view operator[](std::size_t i) const { return f_[i]; }
  // Whether the line holds more than the fields taken.
  bool more() const { return cursor_.more(); }

 private:
  TsvCursor cursor_;
  std::array<std::string_view, N> f_{};
  std::size_t n_ = 0;
};

// Appends the fields joined by TAB and an LF. The caller keeps TAB, CR and
// LF out of the fields.
inline void append_tsv_line(std::string& out, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) out += '\t';
    out += f;
    first = false;
  }
  out += '\n';
}

}  // namespace kovra
