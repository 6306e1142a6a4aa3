/*
 * Tests the diagnostics text: the Windows version line with its fallbacks, the three-line header,
 * how `.log` files are chosen and ordered, how one byte budget is split evenly among them, and how
 * each tail is cut at a line start. A tail is kept mid-line when it holds no line feed. It also
 * checks `log_tail` reading from the end of a file.
 */
#include "settings/diagnostics.h"

#include <gtest/gtest.h>

#include "kovra/base/version.h"
#include "testing/scratch.h"

namespace kovra::settings {
namespace {

using kovra::testing::put_file;
using kovra::testing::ScratchFolder;

// A full version record; each test clears fields of it to reach the fallbacks.
WindowsVersion win11() {
  WindowsVersion v;
  v.product_name = "Windows 11 Pro";
  v.display_version = "23H2";
  v.release_id = "2009";
  v.current_build = "22631";
  v.ubr = 3007;
  return v;
}

// Splits on '\n' only. A trailing line feed yields a final empty string, and empty text yields one
// empty string.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t lf = text.find('\n', start);
    out.push_back(text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (lf == std::string::npos) return out;
    start = lf + 1;
  }
}

// The display version falls back to the release id and then to nothing; an empty record still
// prints the product prefix, the separators and UBR 0.
TEST(Diagnostics, TheWindowsLineTakesEachValueOrItsDefault) {
  EXPECT_EQ(windows_version_line(win11()), "Windows 11 Pro 23H2 (22631.3007)");
  WindowsVersion v = win11();
  v.display_version.reset();
  EXPECT_EQ(windows_version_line(v), "Windows 11 Pro 2009 (22631.3007)");
  v.release_id.reset();
  EXPECT_EQ(windows_version_line(v), "Windows 11 Pro  (22631.3007)") << "two blanks in a row";
  EXPECT_EQ(windows_version_line(WindowsVersion{}), "Windows  (.0)");
}

TEST(Diagnostics, WithoutALogFolderOnlyTheHeader) {
  ScratchFolder data{"diag-data"};
  // With no log folder the text is just three header lines, joined with no trailing line feed.
  const std::string text = diagnostics_text(data.path(), 20000, win11(), data / "no-such-folder");
  EXPECT_EQ(text, "Tarnix输入法 " + std::string(kVersion) + " · windows\nWindows 11 Pro 23H2 (22631.3007)\ndata " +
                      platform::path_to_utf8(data.path()));
  EXPECT_NE(text.back(), '\n');
}

// Index 3 is the first line after the three header lines; 1000 bytes / 1024 reports 0 KB.
TEST(Diagnostics, OneSmallLogIsWholeUnderItsHeader) {
  ScratchFolder logs{"diag-logs"};
  std::string body;
  while (body.size() < 1000) body += "12:00:00 server: saved\n";
  body.resize(1000);
  put_file(logs / "server.log", body);
  const auto l = lines(diagnostics_text(logs.path(), 20000, win11(), logs.path()));
  ASSERT_GE(l.size(), 5u);
  EXPECT_EQ(l[3], "--- server.log (last 0 KB)");
  std::string rest;
  for (std::size_t i = 4; i < l.size(); ++i) rest += (i > 4 ? "\n" : "") + l[i];
  EXPECT_EQ(rest, body);
}

TEST(Diagnostics, TheBudgetIsSharedAndTailsStartAtALine) {
  ScratchFolder logs{"diag-share"};
  // 300000 bytes each of 100-byte lines: the last 200000 bytes begin exactly
  // at a line, so the first line feed among them drops one whole line.
  std::string line = std::string(99, 'a') + "\n";
  std::string big;
  for (int i = 0; i < 3000; ++i) big += line;
  put_file(logs / "tip.log", big);
  put_file(logs / "server.log", big);
  const std::string text = diagnostics_text(logs.path(), 400000, win11(), logs.path());
  const auto l = lines(text);
  // 400000 split over two logs is 200000 each. 300000 − 200000 = 100000 is a multiple of 100, so
  // the cut drops one 100-byte line, leaving 199900 bytes. 199900 / 1024 = 195 KB.
  EXPECT_EQ(l[3], "--- server.log (last 195 KB)") << "199900 bytes";
  // server.log first: name order. Its tail ends with a line feed, so an
  // empty line comes before the next header.
  const std::size_t tip_header = text.find("--- tip.log (last 195 KB)");
  ASSERT_NE(tip_header, std::string::npos);
  EXPECT_EQ(text.substr(tip_header - 2, 2), "\n\n");
  // The 200 bytes of slack cover the header lines.
  EXPECT_LE(text.size(), 400000u + 200);
}

TEST(Diagnostics, ALongLineWithoutLineFeedKeepsItsLastShare) {
  ScratchFolder logs{"diag-oneline"};
  std::string big;
  for (int i = 0; i < 5000; ++i) big += static_cast<char>('a' + i % 26);
  put_file(logs / "a.log", big);
  put_file(logs / "b.log", "b\n");
  // A budget of 3000 over two logs gives 1500 each. a.log's last 1500 bytes hold no line feed, so
  // they are kept whole and begin inside the line; 1500 / 1024 reports 1 KB.
  const auto l = lines(diagnostics_text(logs.path(), 3000, win11(), logs.path()));
  ASSERT_GE(l.size(), 7u);
  EXPECT_EQ(l[3], "--- a.log (last 1 KB)");
  EXPECT_EQ(l[4], big.substr(5000 - 1500)) << "its last 1500 bytes, beginning inside the line";
  EXPECT_EQ(l[5], "--- b.log (last 0 KB)");
  EXPECT_EQ(l[6], "b");
  EXPECT_EQ(l.size(), 8u);
  EXPECT_EQ(l[7], "") << "b.log's final line feed, then nothing more";
}

TEST(Diagnostics, OnlyLowerCaseLogExtensionsInByteOrder) {
  ScratchFolder logs{"diag-names"};
  put_file(logs / "tip.log", "today\n");
  put_file(logs / "tip-2025-01-01.log", "old\n");
  put_file(logs / "old.LOG", "upper\n");  // Windows names ignore case: not tip.LOG
  put_file(logs / "tip.log.old", "rotated away\n");
  put_file(logs / ".log", "no extension\n");
  put_file(logs / "notes.txt", "not a log\n");
  std::filesystem::create_directories(logs / "folder.log");
  put_file(logs / "bad.log", std::string("ok \xff\xfe end\n"));
  const std::string text = diagnostics_text(logs.path(), 20000, win11(), logs.path());
  // Byte order puts "bad" before "tip", and "tip-" before "tip.".
  const std::size_t bad = text.find("--- bad.log"), old = text.find("--- tip-2025-01-01.log"),
                    today = text.find("--- tip.log (");
  ASSERT_NE(bad, std::string::npos);
  ASSERT_NE(old, std::string::npos);
  ASSERT_NE(today, std::string::npos);
  EXPECT_LT(bad, old);
  EXPECT_LT(old, today) << "'-' sorts before '.'";
  for (const char* absent : {"upper", "rotated away", "no extension", "not a log", "folder.log"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  // Each invalid byte (0xFF, 0xFE) becomes one U+FFFD replacement character.
  EXPECT_NE(text.find("ok \xEF\xBF\xBD\xEF\xBF\xBD end"), std::string::npos) << "invalid UTF-8 is replaced";
  // Four logs share the budget: 5000 each.
  EXPECT_NE(text.find("--- tip.log (last 0 KB)\ntoday\n"), std::string::npos);
}

TEST(Diagnostics, TailsAreReadFromTheEnd) {
  ScratchFolder logs{"diag-tail"};
  std::string big(3 << 20, 'x');
  big += "\nlast line\n";
  put_file(logs / "server.log", big);
  // The last 20 bytes are 9 'x' followed by "\nlast line\n"; cutting at the first line feed leaves
  // "last line\n".
  EXPECT_EQ(log_tail(logs / "server.log", 20), "last line\n");
  EXPECT_EQ(log_tail(logs / "server.log", 1 << 30)->size(), big.size()) << "a budget past the size: the whole file";
  EXPECT_EQ(log_tail(logs / "server.log", 0), "");
  // A missing file gives an empty optional, unlike a zero budget, which gives an empty string.
  EXPECT_FALSE(log_tail(logs / "missing.log", 20));
}

}  // namespace
}  // namespace kovra::settings
