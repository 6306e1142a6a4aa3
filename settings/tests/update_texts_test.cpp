// The release-notes markup and the figures of the update and feedback
// dialogs, without the toolkit.
#include "settings/update_texts.h"

#include <gtest/gtest.h>

namespace kovra::settings {
namespace {

// Shorthands for a plain run and a bold run.
NotesRun r(std::string text) { return {std::move(text), false}; }
NotesRun b(std::string text) { return {std::move(text), true}; }

TEST(ReleaseNotes, Segments) {
  // Each case gives the lines as (is a bullet, runs). Backticks go before the bold marks are cut,
  // so "*`*x*`*" becomes "**x**"; only "- " makes a bullet, and only those two characters are
  // dropped.
  struct Case {
    const char* name;
    std::string_view notes;
    std::vector<NotesLine> lines;
  } cases[] = {
      {"bullet with a bold run and a code word",
       "- **更快**：候选窗打开 `3` 倍",
       {{true, {b("更快"), r("：候选窗打开 3 倍")}}}},
      {"four pieces alternate", "a**b**c**d", {{false, {r("a"), b("b"), r("c"), b("d")}}}},
      {"a hyphen alone is no bullet", "-", {{false, {r("-")}}}},
      {"a hyphen without its blank is no bullet", "-x", {{false, {r("-x")}}}},
      {"bullet dropping its two characters only", "-  x", {{true, {r(" x")}}}},
      {"empty bullet", "- ", {{true, {}}}},
      {"a backtick does not hide the bullet mark", "`- x`", {{false, {r("- x")}}}},
      {"a bold run that opens the line", "**修复**", {{false, {b("修复")}}}},
      {"an unclosed mark makes the rest bold", "a**b", {{false, {r("a"), b("b")}}}},
      {"an empty bold run draws nothing", "a****b", {{false, {r("a"), r("b")}}}},
      {"backticks removed before the marks are cut", "*`*x*`*", {{false, {b("x")}}}},
      {"CR LF and a final line feed", "x\r\n\r\n- y\n", {{false, {r("x")}}, {false, {}}, {true, {r("y")}}}},
      {"a carriage return not before a line feed stays", "x\r", {{false, {r("x\r")}}}},
      {"a lone line feed is one empty line", "\n", {{false, {}}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(segment_release_notes(c.notes), c.lines) << c.name;
}

// Megabytes are bytes over 1048576 to one decimal: 52428 is 0.04999… and shows 0.0, 52429 is
// 0.05000… and shows 0.1, and 1048575 rounds up to 1.0.
TEST(UpdateTexts, Figures) {
  struct Case {
    std::uint64_t bytes;
    const char* mb;
  } cases[] = {
      {9400000, "9.0"}, {0, "0.0"},
      {5242880, "5.0"}, {10485760, "10.0"},
      {52428, "0.0"},   {52429, "0.1"},
      {1048575, "1.0"}, {262144, "0.2"},  // a tie rounds to even
      {1572864, "1.5"}, {UINT64_MAX, "17592186044416.0"},
  };
  // UINT64_MAX is just under 2^64, so its megabytes print as 2^44, 17592186044416.0.
  for (const Case& c : cases) EXPECT_EQ(megabytes_text(c.bytes), c.mb) << c.bytes;

  EXPECT_EQ(offer_size_line(9400000), "当前 0.3.20 · 下载约 9.0 MB · 学习记录会保留");
  EXPECT_EQ(offer_size_line(0), "当前 0.3.20 · 下载约 0.0 MB · 学习记录会保留");
  EXPECT_EQ(download_progress_line(5242880, 10485760), "5.0 / 10.0 MB · 完成后打开安装程序");
  // With a total of 0 the 1000 bytes done still show, rounded to 0.0.
  EXPECT_EQ(download_progress_line(1000, 0), "0.0 / 0.0 MB · 完成后打开安装程序");

  // The fraction is done over total held to 0..1, with 0 when the total is 0.
  EXPECT_FLOAT_EQ(download_fraction(5242880, 10485760), 0.5f);
  EXPECT_FLOAT_EQ(download_fraction(7, 0), 0.0f) << "no total: an empty bar";
  EXPECT_FLOAT_EQ(download_fraction(20, 10), 1.0f) << "more than announced: full, no further";
  EXPECT_FLOAT_EQ(download_fraction(UINT64_MAX, UINT64_MAX), 1.0f);

  // Kilobytes round down: 1023 bytes are 0 KB.
  EXPECT_EQ(attachment_title(1023), "随反馈附加的内容（0 KB）");
  EXPECT_EQ(attachment_title(2048), "随反馈附加的内容（2 KB）");
  EXPECT_EQ(attachment_title(0), "随反馈附加的内容（0 KB）");
}

}  // namespace
}  // namespace kovra::settings
