// Vocabulary book: vocab.tsv, rewritten whole on every addition.
// vocab.tsv: see kovra-core/lexicon/formats/vocab.md.
#include <algorithm>

#include "kovra/base/numbers.h"
#include "kovra/base/text.h"
#include "kovra/lexicon/gloss.h"

namespace kovra {

namespace {

constexpr std::string_view kHeader = "# Tarnix五笔 生词本: text\tenglish\tphonetic\tlevel\tadded\n";

// TAB, CR and LF would break the line format; no other C0 control belongs in
// a word either.
bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

VocabBook VocabBook::load(std::optional<platform::Path> path) {
  VocabBook book;
  book.path_ = std::move(path);
  if (!book.path_) return book;
  auto bytes = platform::read_file(*book.path_);
  if (!bytes || !utf8_valid(*bytes)) {
    // Kept aside before the first addition overwrites it.
    book.keep_bad_ = bytes.has_value() || platform::file_meta(*book.path_).has_value();
    return book;
  }
  std::string_view text = *bytes;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.front() == '#') continue;
    std::string_view f[5];
    std::size_t count = 0, at = 0;
    while (count < 5) {
      std::size_t t = line.find('\t', at);
      f[count++] = line.substr(at, t == std::string_view::npos ? std::string_view::npos : t - at);
      if (t == std::string_view::npos) break;
      at = t + 1;
    }
    if (count < 5) continue;
    std::string t(f[0]);
    if (!book.texts_.insert(t).second) continue;  // the first line of a text wins
    VocabEntry e;
    e.text = std::move(t);
    e.entry.english = std::string(f[1]);
    e.entry.phonetic = std::string(f[2]);
    e.entry.level = parse_i64(f[3]).value_or(0);
    e.added = parse_i64(f[4]).value_or(0);
    book.entries_.push_back(std::move(e));
  }
  return book;
}

bool VocabBook::add(std::string_view text, const GlossEntry& entry, double now) {
  if (has_control(text) || has_control(entry.english) || has_control(entry.phonetic)) return false;
  if (contains(text)) return false;
  texts_.insert(std::string(text));
  entries_.push_back(VocabEntry{std::string(text), entry, whole_seconds(now)});
  if (path_) {
    if (keep_bad_) {
      (void)keep_unreadable_file(*path_);
      keep_bad_ = false;
    }
    // A failed write keeps the entry in memory; the next addition writes it.
    (void)write_file_atomically(*path_, to_text());
  }
  return true;
}

bool VocabBook::contains(std::string_view text) const { return texts_.count(std::string(text)) != 0; }

std::string VocabBook::to_text() const {
  std::string out(kHeader);
  for (const auto& e : entries_) {
    out += e.text;
    out += '\t';
    out += e.entry.english;
    out += '\t';
    out += e.entry.phonetic;
    out += '\t';
    out += std::to_string(e.entry.level);
    out += '\t';
    out += std::to_string(e.added);
    out += '\n';
  }
  return out;
}

std::string_view vocab_level_label(std::int64_t level) {
  switch (level) {
    case 1:
      return "高中";
    case 2:
      return "进阶";
    case 3:
      return "四级";
    case 4:
      return "六级";
    case 5:
      return "考研";
    default:
      return level < 1 ? "基础" : "进阶";
  }
}

std::string csv_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string VocabBook::export_csv() const {
  std::string out;
  for (const auto& e : entries_) {
    std::string front = e.entry.english;
    if (!e.entry.phonetic.empty()) {
      front += " /";
      front += e.entry.phonetic;
      front += '/';
    }
    std::string back = e.text;
    back += "（";
    back += vocab_level_label(e.entry.level);
    back += "）";
    out += csv_quote(front);
    out += ',';
    out += csv_quote(back);
    out += '\n';
  }
  return out;
}

}  // namespace kovra
