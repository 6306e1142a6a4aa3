// Vocabulary book: vocab.tsv, rewritten whole on every addition.
// vocab.tsv: see kovra-core/lexicon/formats/vocab.md.
#include <algorithm>

#include "kovra/base/numbers.h"
#include "kovra/base/text.h"
#include "kovra/base/tsv.h"
#include "kovra/lexicon/gloss.h"

namespace kovra {

namespace {

// Each written file starts with this header line; read_text passes it without its trailing line
// end.
constexpr std::string_view kHeader = "# Tarnix五笔 生词本: text\tenglish\tphonetic\tlevel\tadded\n";

}  // namespace

// A missing file gives an empty book that keeps the path, so a later add can create the file.
VocabBook VocabBook::load(std::optional<platform::Path> path) {
  VocabBook book;
  book.file_ = LearnedFile(std::move(path));
  std::optional<std::string> bytes = book.file_.read_bytes();
  if (!bytes) return book;
  if (!book.read_text(*bytes).whole()) book.file_.note_unreadable();
  return book;
}

EntryLines VocabBook::read_text(std::string_view bytes) {
  return read_entry_lines(bytes, kHeader.substr(0, kHeader.size() - 1), [&](std::string_view line) {
    // Fields past the fifth are ignored; a line with fewer fails.
    const TsvFields<5> f(line);
    if (f.size() < 5) return false;
    std::string t(f[0]);
    // texts_ mirrors the texts in entries_ and answers contains.
    if (!texts_.insert(t).second) return true;  // the first line of a text wins
    VocabEntry e;
    e.text = std::move(t);
    e.entry.english = std::string(f[1]);
    e.entry.phonetic = std::string(f[2]);
    // An unparsable level or time reads as 0.
    e.entry.level = parse_i64(f[3]).value_or(0);
    e.added = parse_i64(f[4]).value_or(0);
    entries_.push_back(std::move(e));
    return true;
  });
}

// Refuses control characters, which would break the TSV line, and refuses a text already in the
// book. Returns true once the entry is in memory, whatever the save gives.
bool VocabBook::add(std::string_view text, const GlossEntry& entry, double now) {
  if (has_control_char(text) || has_control_char(entry.english) || has_control_char(entry.phonetic)) return false;
  if (contains(text)) return false;
  texts_.insert(std::string(text));
  entries_.push_back(VocabEntry{std::string(text), entry, whole_seconds(now)});
  file_.mark_dirty();
  // A failed write keeps the entry in memory; the next save writes it.
  (void)save();
  return true;
}

Status VocabBook::save() {
  // Another program (the settings program, a second process typing without
  // the server) may have added words since, or while the book saves: the
  // book keeps them, after its own.
  const auto take_in = [&] {
    std::optional<std::string> bytes = file_.read_outside_change();
    if (!bytes) return;
    VocabBook outside;
    bool whole = outside.read_text(*bytes).whole();
    for (VocabEntry& e : outside.entries_) {
      // Outside entries whose text is not held here are appended after this book's own, in file
      // order.
      if (texts_.insert(e.text).second) entries_.push_back(std::move(e));
    }
    if (!whole) file_.note_unreadable();
  };
  return file_.save_merging(take_in, [&] { return to_text(); });
}

bool VocabBook::contains(std::string_view text) const { return texts_.count(std::string(text)) != 0; }

std::string VocabBook::to_text() const {
  std::string out(kHeader);
  for (const auto& e : entries_)
    append_tsv_line(
        out, {e.text, e.entry.english, e.entry.phonetic, std::to_string(e.entry.level), std::to_string(e.added)});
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
      // Levels below 1 get the 基础 label, and levels above 5 share level 2's label.
      return level < 1 ? "基础" : "进阶";
  }
}

// Wraps the text in double quotes and doubles each inner quote: a"b becomes "a""b".
std::string csv_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// One CSV line per entry, in book order. Example: english cat, phonetic kat, text 猫 and level 3
// give "cat /kat/","猫（四级）".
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
