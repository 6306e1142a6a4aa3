/*
 * Turns document file bytes into plain text and gives helpers that scan that text.
 * discovery_extract_text picks a route by file extension. It decodes with
 * discovery_decode_document, which handles a UTF-16 or UTF-8 byte order mark, and falls back to
 * decode_text_bytes. For HTML files it then calls discovery_html_text, which drops tags, comments
 * and raw-text elements, resolves character references and collapses white space through TextSink.
 * discovery_han_runs cuts decoded texts into runs of Han characters up to a budget, and
 * discovery_entropy computes Shannon entropy in bits over counted ids.
 */
#include "kovra/lexicon/discovery.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kovra/base/text.h"

namespace kovra {

namespace {

// Compared against the extension after ASCII lower-casing; these files are returned as decoded,
// with no tag stripping.
constexpr std::array<std::string_view, 10> kPlainExtensions = {"md",  "markdown", "txt", "csv", "tsv",
                                                               "log", "srt",      "tex", "xml", "json"};
constexpr std::array<std::string_view, 2> kHtmlExtensions = {"htm", "html"};

// Start or end tags of these separate text by a line break.
constexpr std::array<std::string_view, 46> kBlockTags = {
    "address", "article", "aside", "blockquote", "body",     "br",         "caption", "center",  "dd",     "details",
    "dialog",  "div",     "dl",    "dt",         "fieldset", "figcaption", "figure",  "footer",  "form",   "h1",
    "h2",      "h3",      "h4",    "h5",         "h6",       "header",     "hr",      "html",    "legend", "li",
    "main",    "nav",     "ol",    "option",     "p",        "pre",        "section", "summary", "table",  "tbody",
    "td",      "tfoot",   "th",    "thead",      "tr",       "ul"};

// Elements whose content is not text for the reader.
constexpr std::array<std::string_view, 4> kRawTextTags = {"style", "title", "script", "template"};

// Lookup over this table is an exact, case-sensitive match, so a reference such as "&AMP;" is not
// resolved and its "&" stays literal.
struct NamedReference {
  std::string_view name;
  char32_t c;
};
constexpr std::array<NamedReference, 33> kNamedReferences = {{
    {"lt", U'<'},       {"gt", U'>'},       {"amp", U'&'},      {"quot", U'"'},    {"apos", U'\''},
    {"nbsp", 0x00A0},   {"zwj", 0x200D},    {"zwnj", 0x200C},   {"shy", 0x00AD},   {"ensp", 0x2002},
    {"emsp", 0x2003},   {"thinsp", 0x2009}, {"reg", 0x00AE},    {"copy", 0x00A9},  {"trade", 0x2122},
    {"deg", 0x00B0},    {"yen", 0x00A5},    {"euro", 0x20AC},   {"cent", 0x00A2},  {"pound", 0x00A3},
    {"bull", 0x2022},   {"hellip", 0x2026}, {"middot", 0x00B7}, {"mdash", 0x2014}, {"ndash", 0x2013},
    {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"ldquo", 0x201C},  {"rdquo", 0x201D}, {"times", 0x00D7},
    {"divide", 0x00F7}, {"laquo", 0x00AB},  {"raquo", 0x00BB},
}};

// Linear membership test; the empty name left by a "<!" or "<?" tag matches no entry.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Position of `needle` (lower case) in `hay` from `from`, ignoring ASCII case.
std::size_t find_ignore_case(std::string_view hay, std::string_view needle, std::size_t from) {
  // Guards the `i + needle.size() <= hay.size()` loop bound, and also returns npos when `from` is
  // past the end.
  if (needle.size() > hay.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < needle.size() && match; ++k) match = ascii_lower(hay[i + k]) == needle[k];
    if (match) return i;
  }
  return std::string_view::npos;
}

// The character of a reference `body` (the text between "&" and ";").
std::optional<char32_t> resolve_reference(std::string_view body) {
  // Numeric form: "#65" and "#x41" both give 'A'; "#" or "#x" with no digits, or any stray
  // character, gives no result.
  if (body.starts_with('#')) {
    std::string_view digits = body.substr(1);
    bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
    if (hex) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    // At most eight digits fit in the reference window, so no overflow.
    std::uint32_t v = 0;
    for (char c : digits) {
      int d;
      if (ascii_digit(c)) {
        d = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return std::nullopt;
      }
      v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    // Zero, UTF-16 surrogate values and values above the Unicode range become U+FFFD, so
    // "&#xD800;" yields U+FFFD instead of a bare surrogate.
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return char32_t{0xFFFD};
    return static_cast<char32_t>(v);
  }
  for (const auto& r : kNamedReferences) {
    if (r.name == body) return r.c;
  }
  return std::nullopt;
}

// Collapses runs of separators: pending_ holds at most one, a newline replaces a pending space but
// a space never replaces a pending newline, and it is written only before later content when
// output is non-empty, so leading and trailing separators vanish; "<p>a</p> <p>b</p>" gives
// "a\nb".
class TextSink {
 public:
  explicit TextSink(std::size_t reserve) { out_.reserve(reserve); }
  void separator(char sep) {
    if (sep == '\n' || pending_ == 0) pending_ = sep;
  }
  void bytes(std::string_view b) {
    if (pending_ != 0 && !out_.empty()) out_.push_back(pending_);
    pending_ = 0;
    out_.append(b);
  }
  void character(char32_t c) {
    if (pending_ != 0 && !out_.empty()) out_.push_back(pending_);
    pending_ = 0;
    utf8_append(out_, c);
  }
  // Moves the buffer out, so call it once, after all input.
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  char pending_ = 0;
};

}  // namespace

// A UTF-16 file with either byte order mark is converted lossily and never reaches the UTF-8
// check; otherwise a UTF-8 mark is stripped and the rest must be valid UTF-8, and nullopt lets the
// caller try another decoding.
std::optional<std::string> discovery_decode_document(std::string_view bytes) {
  if (bytes.size() >= 2) {
    unsigned char b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    bool le = b0 == 0xFF && b1 == 0xFE, be = b0 == 0xFE && b1 == 0xFF;
    if (le || be) {
      std::u16string units;
      units.reserve(bytes.size() / 2);
      // Pairs start after the two mark bytes; an odd trailing byte is dropped, so a 5-byte input
      // gives one unit.
      for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        unsigned lo = static_cast<unsigned char>(bytes[le ? i : i + 1]);
        unsigned hi = static_cast<unsigned char>(bytes[le ? i + 1 : i]);
        units.push_back(static_cast<char16_t>(lo | (hi << 8)));
      }
      return utf16_to_utf8_lossy(units);
    }
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (!utf8_valid(bytes)) return std::nullopt;
  return std::string(bytes);
}

// One forward pass; a '<' starts a tag only when followed by a letter, "/" and a letter, "!" or
// "?", so "a < b" keeps its "<".
std::string discovery_html_text(std::string_view in) {
  TextSink out(in.size() / 2);
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    char c = in[i];
    if (c == '<') {
      if (in.substr(i).starts_with("<!--")) {
        std::size_t end = in.find("-->", i + 4);
        // An unterminated comment swallows the rest of the input.
        i = end == std::string_view::npos ? n : end + 3;
        continue;
      }
      bool closing = i + 1 < n && in[i + 1] == '/';
      std::size_t name_at = i + (closing ? 2 : 1);
      bool named = name_at < n && ascii_alpha(in[name_at]);
      bool special = !closing && i + 1 < n && (in[i + 1] == '?' || in[i + 1] == '!');
      if (named || special) {
        std::string name;
        std::size_t p = name_at;
        if (named) {
          // Letters, digits, ':' and '-' form the name, lower-cased for the table lookups.
          while (p < n && (ascii_alpha(in[p]) || ascii_digit(in[p]) || in[p] == ':' || in[p] == '-')) {
            name.push_back(ascii_lower(in[p]));
            ++p;
          }
        }
        // The tag ends at the first ">" outside a quoted attribute value.
        char quote = 0;
        while (p < n) {
          char t = in[p];
          if (quote != 0) {
            if (t == quote) quote = 0;
          } else if (t == '"' || t == '\'') {
            quote = t;
          } else if (t == '>') {
            break;
          }
          ++p;
        }
        // A tag with no closing ">" consumes the rest of the input.
        i = p < n ? p + 1 : n;
        if (!closing && listed(kRawTextTags, name)) {
          // The needle is lower case because the name was lowered, as find_ignore_case requires;
          // the whole element body, up to the ">" of its end tag, is skipped.
          std::size_t end = find_ignore_case(in, "</" + name, i);
          if (end == std::string_view::npos) {
            i = n;
          } else {
            std::size_t gt = in.find('>', end);
            i = gt == std::string_view::npos ? n : gt + 1;
          }
        }
        // Start and end tags alike break the line.
        if (listed(kBlockTags, name)) out.separator('\n');
        continue;
      }
      out.bytes("<");
      ++i;
      continue;
    }
    if (c == '&') {
      // Only the 10 bytes after "&" are searched, so a reference body is at most 9 characters; for
      // "&amp;" semi is 3 and i advances by 5, past "&" and ";".
      std::size_t semi = in.substr(i + 1, 10).find(';');
      if (semi != std::string_view::npos) {
        if (auto ch = resolve_reference(in.substr(i + 1, semi))) {
          out.character(*ch);
          i += semi + 2;
          continue;
        }
      }
      out.bytes("&");
      ++i;
      continue;
    }
    // Every ASCII white space character becomes at most one space between words.
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
      out.separator(' ');
      ++i;
      continue;
    }
    // Whole characters, so that a separator never lands inside one.
    std::size_t len = 1;
    unsigned char b = static_cast<unsigned char>(c);
    // The lead byte sets the length; a stray continuation byte (0x80 to 0xBF) is copied alone.
    if (b >= 0xF0) {
      len = 4;
    } else if (b >= 0xE0) {
      len = 3;
    } else if (b >= 0xC0) {
      len = 2;
    }
    // A sequence cut off by the end of input is copied as far as it goes.
    len = std::min(len, n - i);
    out.bytes(in.substr(i, len));
    i += len;
  }
  return out.take();
}

std::optional<std::string> discovery_extract_text(std::string_view file_name, std::string_view bytes) {
  std::size_t cut = file_name.find_last_of("/\\");
  // Only the part after the last "/" or "\" is used, so a dot in a directory name does not count.
  std::string_view name = cut == std::string_view::npos ? file_name : file_name.substr(cut + 1);
  std::size_t dot = name.rfind('.');
  // No dot, or a leading dot as in ".md", means no extension and no text.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext = ascii_lowercase(name.substr(dot + 1));
  bool html = listed(kHtmlExtensions, ext);
  if (!html && !listed(kPlainExtensions, ext)) return std::nullopt;

  std::optional<std::string> text = discovery_decode_document(bytes);
  if (!text) {
    // Used only when neither byte order mark handling nor strict UTF-8 accepted the bytes.
    auto decoded = decode_text_bytes(bytes);
    if (!decoded) return std::nullopt;
    text = std::move(decoded->text);
  }
  if (!html) return text;
  return discovery_html_text(*text);
}

// budget counts Han characters over all texts together; when it is reached the current run is
// dropped, so with budget 3 and Han, Han, other, Han the result is one run of two.
std::vector<std::u32string> discovery_han_runs(std::span<const std::string> texts, std::size_t budget) {
  std::vector<std::u32string> runs;
  std::size_t seen = 0;
  for (const std::string& text : texts) {
    std::u32string run;
    for (std::size_t i = 0; i < text.size();) {
      char32_t c = utf8_next(text, i);
      if (is_han(c)) {
        run.push_back(c);
        if (++seen >= budget) return runs;
      } else if (!run.empty()) {
        runs.push_back(std::move(run));
        run.clear();
      }
    }
    // A run ending one text is not joined to a run starting the next.
    if (!run.empty()) runs.push_back(std::move(run));
  }
  return runs;
}

// Sorts the caller's span in place; extra counts further items that each occur once, so ids
// {1,1,2} with extra 1 give total 4 and 0.5 + 0.5 + 0.5 = 1.5 bits.
double discovery_entropy(std::span<std::uint32_t> ids, std::uint64_t extra) {
  const double total = static_cast<double>(ids.size()) + static_cast<double>(extra);
  // No items gives 0 instead of dividing by zero.
  if (total == 0.0) return 0.0;
  std::sort(ids.begin(), ids.end());
  double h = 0.0;
  for (std::size_t i = 0; i < ids.size();) {
    std::size_t j = i;
    while (j < ids.size() && ids[j] == ids[i]) ++j;
    double p = static_cast<double>(j - i) / total;
    h -= p * std::log2(p);
    i = j;
  }
  if (extra > 0) {
    double p = 1.0 / total;
    h -= static_cast<double>(extra) * p * std::log2(p);
  }
  return h;
}

}  // namespace kovra
