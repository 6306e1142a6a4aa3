#include "kovra/base/tsv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovra {
namespace {

// Each line as "[text]" with "+" when an LF ended it.
std::string lines_of(std::string_view text, CrBeforeLf cr = CrBeforeLf::Keep) {
  std::string out;
  TextLines lines(text, cr);
  std::string_view line;
  while (lines.next(line)) {
    out += '[';
    out += line;
    out += ']';
    if (lines.ended_by_lf()) out += '+';
  }
  return out;
}

TEST(TextLines, CutAtLineFeedOnly) {
  EXPECT_EQ(lines_of(""), "");
  EXPECT_EQ(lines_of("\n"), "[]+");
  EXPECT_EQ(lines_of("a"), "[a]");
  EXPECT_EQ(lines_of("a\n"), "[a]+");
  EXPECT_EQ(lines_of("a\n\nb"), "[a]+[]+[b]");
  // A CR is part of the line; a lone CR does not end one.
  EXPECT_EQ(lines_of("a\r\nb\rc\r"), "[a\r]+[b\rc\r]");
  // Dropping the CR of CR LF leaves every other CR in place.
  EXPECT_EQ(lines_of("a\r\nb\rc\r\r\nd\r", CrBeforeLf::Drop), "[a]+[b\rc\r]+[d\r]");
  EXPECT_EQ(without_cr("a\r"), "a");
  EXPECT_EQ(without_cr("a\r\r"), "a\r");
  EXPECT_EQ(without_cr(""), "");
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  TsvCursor cursor(line);
  std::string_view f;
  while (cursor.next(f)) out.push_back(f);
  return out;
}

TEST(TsvCursor, EveryFieldBetweenTabs) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(fields_of(""), V{""});
  EXPECT_EQ(fields_of("a"), V{"a"});
  EXPECT_EQ(fields_of("\t"), (V{"", ""}));
  EXPECT_EQ(fields_of("a\t\tb\r"), (V{"a", "", "b\r"}));
}

TEST(TsvFields, TakesTheFirstFieldsAndTellsWhatFollows) {
  struct Case {
    std::string_view line;
    std::size_t size;
    std::string_view last;  // the last field taken
    bool more;
  };
  const Case cases[] = {
      {"", 1, "", false},
      {"a\tb", 2, "b", false},
      {"a\tb\tc", 3, "c", false},
      {"a\tb\tc\t", 3, "c", true},  // an empty fourth field follows
      {"a\tb\tc\td\te", 3, "c", true},
      {"a\tb\tc\r", 3, "c\r", false},
  };
  for (const Case& c : cases) {
    TsvFields<3> f(c.line);
    EXPECT_EQ(f.size(), c.size) << c.line;
    EXPECT_EQ(f[f.size() - 1], c.last) << c.line;
    EXPECT_EQ(f.more(), c.more) << c.line;
  }
}

TEST(EntryLines, LineEndsCommentsAndWhatWasNotRead) {
  struct Case {
    std::string_view text;
    std::string_view header;
    std::vector<std::string> offered;
    std::size_t read, unread;  // "ok" lines are read, the others not
  };
  const Case cases[] = {
      {"", "#h", {}, 0, 0},
      {"\r\n\n\r\n\r", "#h", {}, 0, 0},
      // The format's own header passes; any other comment would be lost by
      // a save, and a format without comments reads '#' lines as entries.
      {"#h\r\n", "#h", {}, 0, 0},
      {"#h\n# note\nok\n", "#h", {"ok"}, 1, 1},
      {"# only\r\n", "", {"# only"}, 0, 1},
      // LF, CR LF and a lone CR all end a line, the last line need not end.
      {"ok\r\nbad\rok\nok", "#h", {"ok", "bad", "ok", "ok"}, 3, 1},
      {"#h\rok\rok\r", "#h", {"ok", "ok"}, 2, 0},
      // A byte-order mark before the text is passed over; a line that
      // begins with one does not read.
      {"\xEF\xBB\xBFok\n\xEF\xBB\xBFok\n", "", {"ok"}, 1, 1},
      // Lines that are not UTF-8 or hold control characters other than TAB
      // are not offered; the lines around them read.
      {"ok\nb\xFFz\nok\n", "#h", {"ok", "ok"}, 2, 1},
      {"ok\na\x01"
       "b\nok\tok\n",
       "#h",
       {"ok", "ok\tok"},
       1,
       2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> offered;
    const EntryLines seen = read_entry_lines(c.text, c.header, [&](std::string_view line) {
      offered.emplace_back(line);
      return line == "ok";
    });
    EXPECT_EQ(offered, c.offered) << c.text;
    EXPECT_EQ(seen.read, c.read) << c.text;
    EXPECT_EQ(seen.unread, c.unread) << c.text;
    EXPECT_EQ(seen.whole(), c.unread == 0) << c.text;
  }
}

TEST(TsvWriter, JoinsWithTabsAndEndsWithLineFeed) {
  std::string out = "#\n";
  append_tsv_line(out, {"a", "", "c"});
  append_tsv_line(out, {"d"});
  EXPECT_EQ(out, "#\na\t\tc\nd\n");
}

}  // namespace
}  // namespace kovra
