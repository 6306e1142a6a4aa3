/*
 * Tests the text sources used by word discovery. It checks which file names are read, how their
 * bytes are decoded, and how HTML is reduced to text. It also checks how texts are cut into Han
 * runs under a character budget, and the neighbour entropy measure. Each test is a table of cases
 * checked one by one.
 */
#include "kovra/lexicon/discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kovra/base/text.h"

namespace kovra {
namespace {

TEST(DiscoveryExtract, FileNames) {
  struct Case {
    const char* name;
    bool read;
  };
  // Extensions match in any letter case after either kind of separator. A bare ".md", a name
  // without an extension, a directory named like a file, and a trailing dot are not read.
  const Case cases[] = {
      {"notes.TXT", true},        {"C:\\docs\\a.Markdown", true},
      {"/home/me/sub.srt", true}, {"page.HTM", true},
      {"data.json", true},        {".md", false},
      {"report.docx", false},     {"README", false},
      {"dir.txt/README", false},  {"a.", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(discovery_extract_text(c.name, "x").has_value(), c.read) << c.name;
  }
}

TEST(DiscoveryExtract, Decoding) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> text;
  };
  // The odd trailing byte in the UTF-16LE case is dropped, and an unpaired surrogate becomes
  // U+FFFD instead of failing the decode.
  const std::vector<Case> cases = {
      {"UTF-8 loses its byte order mark", "\xEF\xBB\xBF你好", "你好"},
      {"UTF-16LE by byte order mark", std::string("\xFF\xFE\x60\x4F\x7D\x59\x41", 7), "你好"},
      {"UTF-16BE, unpaired surrogate replaced", std::string("\xFE\xFF\xD8\x00\x00\x41", 6), "\uFFFDA"},
      {"GB18030 through the text-file rule", "\xC4\xE3\xBA\xC3", "你好"},
      {"undecodable", "\xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(discovery_extract_text("a.txt", c.bytes), c.text);
  }
  // Plain text comes back unchanged, markup included.
  EXPECT_EQ(discovery_extract_text("a.md", "<p>a  b</p>\n"), "<p>a  b</p>\n");
}

TEST(DiscoveryExtract, Html) {
  struct Case {
    const char* what;
    std::string html;
    std::string text;
  };
  // Block tags and br become single line breaks, and other runs of white space collapse to one
  // space. script, style, title and template drop everything up to their end tag, matched in any
  // letter case. References decode only with a semicolon and a name of at most nine bytes.
  // Reference 0, surrogates and values past U+10FFFF become U+FFFD, and white space produced by a
  // reference is kept.
  const std::vector<Case> cases = {
      {"paragraphs", "<p>你好</p><p>世界</p>", "你好\n世界"},
      {"white space collapses", "a  \n b", "a b"},
      {"block with only space", "<div> </div>x", "x"},
      {"space then block is one line break", "a <br> b", "a\nb"},
      {"inline tags join", "a<b>b</b><span class=\"x\">c</span>", "abc"},
      {"leading and trailing separators dropped", "\n <p> a </p> \n", "a"},
      {"script with a p end tag inside", "<script>var s = '</p>';</script>正文", "正文"},
      {"raw text end tag in any case", "<STYLE>p{}</Style >x<title>t</title>y", "xy"},
      {"unterminated script", "a<script>b", "a"},
      {"template", "<template><p>t</p></template>z", "z"},
      {"comment", "a<!-- <p>x</p> -->b", "ab"},
      {"unterminated comment", "<!-- never closed", ""},
      {"quoted > inside an attribute", "<a title=\"1 > 0\" alt='>'>x</a>", "x"},
      {"unterminated tag", "a<div class=\"x", "a"},
      {"doctype and processing instruction", "<!DOCTYPE html><?xml version=\"1.0\"?>x", "x"},
      {"lone <", "a < b <1 </ c", "a < b <1 </ c"},
      {"entities lt b gt are not a tag", "&lt;b&gt;", "<b>"},
      {"numeric references", "&#20320;&#x597D;&#X597d;", "你好好"},
      {"reference zero", "&#0;", "\uFFFD"},
      {"surrogate and out of range", "&#xD800;&#x110000;", "\uFFFD\uFFFD"},
      {"unknown, capitals, no semicolon stay", "&foo; &AMP; &amp x", "&foo; &AMP; &amp x"},
      {"semicolon beyond ten bytes", "&abcdefghij;", "&abcdefghij;"},
      {"name of nine bytes", "&#00020320;", "你"},
      {"empty number", "&#; &#x;", "&#; &#x;"},
      {"reference white space is kept", "a&nbsp;&#32;b", "a\u00A0 b"},
      {"table names", "&copy;&hellip;&mdash;&yen;&zwj;", "\u00A9\u2026\u2014\u00A5\u200D"},
      {"non-ASCII white space is text", "a\u3000b", "a\u3000b"},
      {"custom elements are not blocks", "<my-p>a</my-p><p:x>b</p:x>", "ab"},
      {"h1 and li are blocks", "<h1>t</h1><ul><li>a</li><li>b</li></ul>", "t\na\nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(discovery_html_text(c.html), c.text);
    // Checks that an .html name sends extraction through the same converter.
    EXPECT_EQ(discovery_extract_text("page.html", c.html), c.text);
  }
}

TEST(DiscoveryHanRuns, RunsAndBudget) {
  // Turns each run back into UTF-8 so the comparisons are readable.
  auto runs = [](std::vector<std::string> texts, std::size_t budget) {
    std::vector<std::string> out;
    for (const auto& r : discovery_han_runs(texts, budget)) {
      std::string s;
      for (char32_t c : r) utf8_append(s, c);
      out.push_back(s);
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(runs({"ab中文cd汉字"}, 100), (V{"中文", "汉字"}));
  // A run is kept only while the running total stays below the budget. 中文 ends at 2, so it is kept
  // under budgets 3 and 4. 汉字 ends at 4, so it is kept only from budget 5.
  EXPECT_EQ(runs({"中文", "汉字"}, 3), V{"中文"});
  EXPECT_EQ(runs({"中文", "汉字"}, 4), (V{"中文"}));
  EXPECT_EQ(runs({"中文", "汉字"}, 5), (V{"中文", "汉字"}));
  EXPECT_EQ(runs({"一a二，三"}, 100), (V{"一", "二", "三"}));
  // Runs from separate texts stay separate even where Han meets Han at the boundary.
  EXPECT_EQ(runs({"尾", "首"}, 100), (V{"尾", "首"}));
  EXPECT_EQ(runs({"中文"}, 0), V{});
}

TEST(DiscoveryEntropy, Values) {
  struct Case {
    std::vector<std::uint32_t> ids;
    std::uint64_t extra;
    double bits;
  };
  // extra adds that many distinct neighbours seen once each. For example, {1, 1} with 2 extra
  // gives counts 2, 1 and 1 out of 4, so 0.5 × 1 + 0.25 × 2 + 0.25 × 2 = 1.5 bits.
  const std::vector<Case> cases = {
      {{1, 1, 2, 2}, 0, 1.0}, {{1, 1}, 2, 1.5}, {{}, 0, 0.0},
      {{7, 7, 7}, 0, 0.0},    {{}, 4, 2.0},     {{3, 1, 2, 1, 3, 2, 4, 4}, 0, 2.0},
  };
  // Each case is taken by value, so the reordering that discovery_entropy leaves in its ids shows
  // in the sortedness check below.
  for (auto c : cases) {
    double h = discovery_entropy(c.ids, c.extra);
    EXPECT_DOUBLE_EQ(h, c.bits);
    // A zero result must be +0.0, not −0.0.
    EXPECT_FALSE(std::signbit(h));
    EXPECT_TRUE(std::is_sorted(c.ids.begin(), c.ids.end()));
  }
}

}  // namespace
}  // namespace kovra
