/*
 * Turns an imported file into either a list of Chinese words or a list of code and word pairs.
 * dictimport_parse_word_list picks a reader by the file name's extension or by a leading byte
 * signature: the scel reader walks a binary UTF-16LE layout, and other bytes are decoded to text
 * and read as a Rime dictionary (chosen by name or by a found header end) or as plain text. Every
 * word reader feeds a WordCollector, so each result holds distinct words of 2 to 16 Han characters
 * in order of first appearance. dictimport_parse_code_table refuses .mb names, decodes the text,
 * drops a header, and keeps lines whose first two pieces are a short lowercase code and a
 * Han-bearing word in either order. Failures come back as enum values that display_text maps to
 * user messages.
 */
#include "kovra/lexicon/dictimport.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "kovra/base/text.h"
#include "kovra/base/tsv.h"

namespace kovra {

namespace {

constexpr std::string_view kLabelSogou = "搜狗细胞词库";
constexpr std::string_view kLabelRime = "Rime 词库";
constexpr std::string_view kLabelPlain = "文本词表";

// Compared against the first twelve bytes only when the file name does not end in .scel.
constexpr unsigned char kScelSignature[12] = {0x40, 0x15, 0x00, 0x00, 0x44, 0x43, 0x53, 0x01, 0x01, 0x00, 0x00, 0x00};
constexpr std::size_t kScelTitleOffset = 0x130;
// The title area spans 512 bytes, that is 256 UTF-16 units.
constexpr std::size_t kScelTitleEnd = kScelTitleOffset + 512;
constexpr std::size_t kScelWordsOffset = 0x2628;
// Counted in characters by char_count, not in bytes.
constexpr std::size_t kMaxWordChars = 16;

// Only A to Z are folded, so any other byte must match exactly; used for extensions such as "SCEL"
// or "Mb".
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The last component of a name that may be a Windows or POSIX path; trailing
// separators are ignored.
std::string_view last_component(std::string_view name) {
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
  // Example: "dir\\sub/words.scel" gives "words.scel", and "dir/" first loses its slash and gives
  // "dir".
  std::size_t cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// A marker (comment mark, "name:", header end) ending at `pos` counts only when
// the next character does not combine with it (grapheme Extend or ZWJ): "#"
// plus a combining mark is another character to the reader, not a comment.
bool marker_stands(std::string_view text, std::size_t pos) {
  // Nothing follows the marker at the end of the text, so nothing can combine with it.
  if (pos >= text.size()) return true;
  return !is_grapheme_extend_or_zwj(utf8_next(text, pos));
}

bool starts_with_marker(std::string_view line, std::string_view marker) {
  return line.starts_with(marker) && marker_stands(line, marker.size());
}

// Calls f for every line of valid UTF-8 text cut at LF, CR, VT, FF, NEL, LS
// and PS (each terminator on its own, so CR LF yields an empty line between).
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      len = 1;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      len = 2;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      len = 3;
    }
    if (len == 0) {
      ++i;
      continue;
    }
    f(text.substr(start, i - start));
    i += len;
    start = i;
  }
  // Always called once more for the text after the last terminator, so empty text gives one empty
  // line and a trailing terminator gives a final empty line.
  f(text.substr(start));
}

// Collects distinct words of 2 to 16 Han characters in order of first appearance.
class WordCollector {
 public:
  void offer(std::string_view candidate) {
    std::string_view w = trim_white_space(candidate);
    std::size_t n = char_count(w);
    if (n < 2 || n > kMaxWordChars || !is_all_han(w)) return;
    // The first occurrence fixes the word's place; later duplicates are ignored.
    if (seen_.emplace(w).second) words_.emplace_back(w);
  }
  std::vector<std::string> take() { return std::move(words_); }

 private:
  std::unordered_set<std::string> seen_;
  std::vector<std::string> words_;
};

class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
  std::size_t left() const { return bytes_.size() - pos_; }
  // Little-endian; reads p and p + 1 with no bounds check, so callers keep both inside the bytes.
  std::uint16_t u16_at(std::size_t p) const {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes_[p]) |
                                      (static_cast<unsigned char>(bytes_[p + 1]) << 8));
  }
  // None when fewer than two bytes are left.
  std::optional<std::uint16_t> u16() {
    if (left() < 2) return std::nullopt;
    std::uint16_t v = u16_at(pos_);
    pos_ += 2;
    return v;
  }
  // Skips n bytes; false (and at the end) when they do not fit.
  bool skip(std::size_t n) {
    // Moving to the end makes left() zero, so every later u16() read fails and the scan loops
    // stop.
    if (n > left()) {
      pos_ = bytes_.size();
      return false;
    }
    pos_ += n;
    return true;
  }
  std::size_t pos() const { return pos_; }
  void seek(std::size_t p) { pos_ = std::min(p, bytes_.size()); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// Strict UTF-16LE; none on an unpaired surrogate.
std::optional<std::string> utf16le_strict(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // An odd last byte is dropped; rejecting unpaired surrogates is left to utf16_to_utf8.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return utf16_to_utf8(units);
}

// `title_end` is the offset where the title area ends (at most 0x130 + 512 and
// never beyond the file).
ParsedWordList read_scel(std::string_view bytes, std::size_t title_end) {
  ParsedWordList out;
  out.label = std::string(kLabelSogou);
  ByteReader r(bytes);

  if (title_end > kScelTitleOffset) {
    std::size_t p = kScelTitleOffset;
    while (p + 2 <= title_end && r.u16_at(p) != 0) p += 2;
    auto title = utf16le_strict(bytes.substr(kScelTitleOffset, p - kScelTitleOffset));
    // A title that is empty or not valid UTF-16 leaves the name unset.
    if (title && !title->empty()) out.name = std::move(*title);
  }

  WordCollector words;
  if (bytes.size() > kScelWordsOffset + 3) {
    r.seek(kScelWordsOffset);
    bool stop = false;
    // Each group is a word count, an index length and index bytes that are skipped, then for each
    // word a byte length, the UTF-16 word and a length of extra bytes that are skipped too; at
    // least four bytes guarantee the two reads below succeed.
    while (!stop && r.left() >= 4) {
      std::uint16_t count = *r.u16();
      std::uint16_t index_len = *r.u16();
      // A bad index length ends the scan but keeps the words already found.
      if (index_len == 0 || index_len > 200 || index_len % 2 != 0) break;
      if (!r.skip(index_len)) break;
      for (std::uint16_t k = 0; k < count; ++k) {
        auto n = r.u16();
        if (!n || *n == 0 || *n > 200 || *n % 2 != 0 || *n > r.left()) {
          stop = true;
          break;
        }
        auto word = utf16le_strict(bytes.substr(r.pos(), *n));
        r.skip(*n);
        // A word that does not decode ends the scan like a missing extra length, before the word
        // is offered.
        auto extra = word ? r.u16() : std::nullopt;
        if (!extra) {
          stop = true;
          break;
        }
        words.offer(*word);
        // A failed skip moves to the end, so the outer loop finds fewer than four bytes left and
        // ends.
        r.skip(*extra);
      }
    }
  }
  out.words = words.take();
  return out;
}

// The first line feed followed by three full stops that counts as the end of a
// Rime header. For UTF-8/UTF-16 text a CR LF line end does not count (CR LF
// files have no header); text decoded from GB18030 ignores the CR and lets a
// zero-width joiner follow the dots.
std::optional<std::size_t> rime_header_end(std::string_view text, bool from_gb18030) {
  std::size_t from = 0;
  while (true) {
    std::size_t k = text.find("\n...", from);
    if (k == std::string_view::npos) return std::nullopt;
    from = k + 1;
    // The next search starts one byte past this line feed, so an ignored match cannot be found
    // again.
    if (!from_gb18030 && k > 0 && text[k - 1] == '\r') continue;
    std::size_t after = k + 4;
    if (after < text.size()) {
      std::size_t p = after;
      char32_t next = utf8_next(text, p);
      // Example: "\n..." followed by a combining mark is passed over and the search goes on; in
      // GB18030-decoded text a following zero-width joiner is still accepted.
      if (is_grapheme_extend_or_zwj(next) && !(from_gb18030 && next == 0x200D)) continue;
    }
    // The offset of the line feed; callers skip the four bytes of "\n..." to reach the body.
    return k;
  }
}

// Quotes are stripped repeatedly from both ends after trimming: name: "'abc'" gives abc.
std::string rime_name_value(std::string_view raw) {
  std::string_view v = trim_white_space(raw);
  auto quote = [](char c) { return c == '"' || c == '\''; };
  while (!v.empty() && quote(v.front())) v.remove_prefix(1);
  while (!v.empty() && quote(v.back())) v.remove_suffix(1);
  return std::string(v);
}

ParsedWordList read_rime(const DecodedText& decoded) {
  ParsedWordList out;
  out.label = std::string(kLabelRime);
  std::string_view text = decoded.text;
  std::string_view body = text;
  if (auto end = rime_header_end(text, decoded.from_gb18030)) {
    std::string_view header = text.substr(0, *end);
    body = text.substr(*end + 4);
    // Header lines end at line feeds that do not follow a carriage return.
    std::size_t start = 0;
    // Runs to header.size() inclusive so the last line, which has no line feed, is still read; a
    // line ending in CR LF is joined with the next one.
    for (std::size_t i = 0; i <= header.size(); ++i) {
      bool cut = i == header.size() || (header[i] == '\n' && !(i > 0 && header[i - 1] == '\r'));
      if (!cut) continue;
      std::string_view line = header.substr(start, i - start);
      // A later name: line overrides an earlier one.
      if (starts_with_marker(line, "name:")) out.name = rime_name_value(line.substr(5));
      start = i + 1;
    }
  }
  WordCollector words;
  for_each_line(body, [&](std::string_view line) {
    if (line.empty() || starts_with_marker(line, "#")) return;
    // The word is the first non-empty tab-separated field.
    TsvCursor fields(line);
    std::string_view field;
    // Example: "\t\t词语\tci yu" offers "词语"; when the first non-empty field is not a Han word the
    // line adds nothing.
    while (fields.next(field)) {
      if (field.empty()) continue;
      words.offer(field);
      break;
    }
  });
  out.words = words.take();
  return out;
}

ParsedWordList read_plain(std::string_view text) {
  ParsedWordList out;
  out.label = std::string(kLabelPlain);
  WordCollector words;
  for_each_line(text, [&](std::string_view line) {
    if (line.empty() || starts_with_marker(line, ";") || starts_with_marker(line, "#")) return;
    // Runs of bare Han characters are offered whole; "你好, 世界和平" offers "你好" and "世界和平", and the
    // collector rejects runs longer than 16 characters.
    std::size_t run_start = 0, run_end = 0, run_chars = 0;
    auto finish = [&] {
      if (run_chars >= 2) words.offer(line.substr(run_start, run_end - run_start));
      run_chars = 0;
    };
    for (std::size_t i = 0; i < line.size();) {
      std::size_t j = i;
      char32_t c = utf8_next(line, j);
      bool joins = false;
      if (j < line.size()) {
        std::size_t k = j;
        joins = is_grapheme_extend_or_zwj(utf8_next(line, k));
      }
      // A Han character carrying a combining mark is not the bare character.
      if (is_han(c) && !joins) {
        if (run_chars == 0) run_start = i;
        run_end = j;
        ++run_chars;
      } else {
        finish();
      }
      i = j;
    }
    finish();
  });
  out.words = words.take();
  return out;
}

bool code_like(std::string_view piece) {
  // One to four lowercase ASCII letters not starting with 'z': "abcd" qualifies, "zab" and "abcde"
  // do not.
  if (piece.empty() || piece.size() > 4 || piece[0] == 'z') return false;
  return std::all_of(piece.begin(), piece.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool contains_han(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (is_han(utf8_next(s, i))) return true;
  }
  return false;
}

}  // namespace

std::string_view display_text(WordListImportError e) {
  switch (e) {
    case WordListImportError::Unreadable:
      return "文件无法打开或格式不支持。";
    case WordListImportError::NoWords:
      return "文件里没有找到两个字以上的中文词。";
  }
  // A value outside the listed cases yields an empty view.
  return {};
}

std::string_view display_text(CodeTableImportError e) {
  switch (e) {
    case CodeTableImportError::BinaryTable:
      return "请先用原输入法把码表导出成文本（每行「词语 编码」或「编码 词语」）再导入。";
    case CodeTableImportError::Unreadable:
      return "文件无法打开或格式不支持。";
    case CodeTableImportError::NoPairs:
      return "文件里没有找到「词语 编码」或「编码 词语」这样的行。";
  }
  return {};
}

// Splits only on runs of spaces and tabs and yields no empty pieces: "a \t b" gives "a" and "b".
std::vector<std::string_view> split_space_tab(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) pieces.push_back(line.substr(start, i - start));
  }
  return pieces;
}

WordListResult dictimport_parse_word_list(std::string_view file_name, std::string_view bytes) {
  std::string_view name = last_component(file_name);
  ParsedWordList list;
  bool parsed = false;

  std::size_t dot = name.rfind('.');
  // The part before the dot must hold something other than dots, so names such as ".scel" fall
  // through to the signature test.
  if (dot != std::string_view::npos && ascii_iequals(name.substr(dot + 1), "scel") &&
      name.substr(0, dot).find_first_not_of('.') != std::string_view::npos) {
    // Too short to hold even one title unit.
    if (bytes.size() <= kScelTitleOffset + 1) return WordListImportError::NoWords;
    // The title end is clamped to the file size for short files.
    list = read_scel(bytes, std::min(bytes.size(), kScelTitleEnd));
    parsed = true;
  } else if (bytes.size() >= kScelWordsOffset + 1 && std::equal(std::begin(kScelSignature), std::end(kScelSignature),
                                                                reinterpret_cast<const unsigned char*>(bytes.data()))) {
    list = read_scel(bytes, kScelTitleEnd);
    parsed = true;
  }

  if (!parsed) {
    auto decoded = decode_text_bytes(bytes);
    if (!decoded) return WordListImportError::Unreadable;
    // The name test is case-sensitive, unlike the scel and mb extension tests.
    bool rime = (name.size() >= 10 && name.ends_with(".dict.yaml")) ||
                rime_header_end(decoded->text, decoded->from_gb18030).has_value();
    list = rime ? read_rime(*decoded) : read_plain(decoded->text);
  }
  // Applies to every reader, so a scel file that yields nothing also reports NoWords.
  if (list.words.empty()) return WordListImportError::NoWords;
  return list;
}

WordListResult dictimport_read_word_list(const platform::Path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return WordListImportError::Unreadable;
  // Only the path's last component is passed, so directory names cannot select a reader.
  return dictimport_parse_word_list(platform::path_to_utf8(path.filename()), *bytes);
}

CodeTableResult dictimport_parse_code_table(std::string_view file_name, std::string_view bytes) {
  std::string_view name = last_component(file_name);
  std::size_t dot = name.rfind('.');
  // Refused before the contents are read, with a message asking for a text export.
  if (dot != std::string_view::npos && ascii_iequals(name.substr(dot + 1), "mb")) {
    return CodeTableImportError::BinaryTable;
  }

  auto decoded = decode_text_bytes(bytes);
  if (!decoded) return CodeTableImportError::Unreadable;
  std::string_view text = decoded->text;
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Only the first "\n...\n" counts; everything up to and including it is dropped.
  if (std::size_t h = text.find("\n...\n"); h != std::string_view::npos) text.remove_prefix(h + 5);

  CodeTableRows out;
  TextLines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    // Carriage return and surrounding white space go before the comment tests, unlike the
    // word-list readers.
    line = trim_white_space(without_cr(line));
    if (line.empty() || starts_with_marker(line, "#") || starts_with_marker(line, ";") ||
        starts_with_marker(line, "[")) {
      continue;
    }
    auto pieces = split_space_tab(line);
    // A line with fewer than two pieces counts as skipped; pieces after the second are ignored.
    if (pieces.size() < 2) {
      ++out.skipped;
      continue;
    }
    std::string_view a = pieces[0], b = pieces[1];
    // Both branches store the code first: "ab 工" and "工 ab" both give (ab, 工), while two code-like
    // pieces give no Han and are skipped.
    if (code_like(a) && !code_like(b) && contains_han(b)) {
      out.rows.push_back({std::string(a), std::string(b)});
    } else if (code_like(b) && contains_han(a)) {
      out.rows.push_back({std::string(b), std::string(a)});
    } else {
      ++out.skipped;
    }
  }
  // A file holding only comments or skipped lines ends here.
  if (out.rows.empty()) return CodeTableImportError::NoPairs;
  return out;
}

}  // namespace kovra
