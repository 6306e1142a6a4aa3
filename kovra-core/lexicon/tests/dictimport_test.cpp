/*
 * Runs the word-list and code-table importers on inputs built in memory: text in UTF-8, UTF-16 and
 * GB18030, Rime dictionaries, and Sogou cell dictionaries assembled byte by byte by scel(). Each
 * table-driven test passes a file name and raw bytes to dictimport_parse_word_list or
 * dictimport_parse_code_table. It then checks either the error alternative of the returned variant
 * or the parsed words, label and name. The file name matters as much as the bytes: the .scel and
 * .mb extensions and the .dict.yaml suffix change how the bytes are read. Only ReadsFromPath
 * touches the disk, through a scratch folder.
 */
#include "kovra/lexicon/dictimport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kovra/base/text.h"
#include "testing/scratch.h"

namespace kovra {
namespace {

using Words = std::vector<std::string>;

// ---- fixtures built in memory -------------------------------------------

void put_u16(std::string& out, std::uint32_t v) {
  // Writes the low 16 bits of v little-endian, low byte first: 0x4F60 appends 0x60 and then 0x4F.
  out.push_back(char(v & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
}

// Walks the UTF-8 input one code point at a time with utf8_next, which advances i, and emits each
// code point as UTF-16LE.
std::string utf16le(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = utf8_next(utf8, i);
    // Code points above the BMP become a surrogate pair. For U+20000, c − 0x10000 is 0x10000, so
    // the high unit is 0xD800 + 0x40 = 0xD840 and the low unit is 0xDC00 + 0 = 0xDC00.
    if (c >= 0x10000) {
      put_u16(out, 0xD800 + ((c - 0x10000) >> 10));
      put_u16(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put_u16(out, c);
    }
  }
  return out;
}

// Fixed header bytes that begin every file built by scel(); the tests rely on the importer
// accepting them as the cell-dictionary signature.
const std::string kScelSignature("\x40\x15\x00\x00\x44\x43\x53\x01\x01\x00\x00\x00", 12);

// One word entry: the word's UTF-16LE bytes plus a trailer whose byte length is written in front
// of it. The default trailer is two bytes, so a two-character word takes 2 + 4 + 2 + 2 = 10 bytes.
struct ScelWord {
  std::string raw;  // UTF-16LE bytes of the word
  std::string extra = std::string("\x0A\x00", 2);
};
// A group of words sharing one index block. With the default four-byte index, the group header
// plus index takes 8 bytes.
struct ScelGroup {
  std::vector<ScelWord> words;
  std::string index = std::string("\x01\x00\x02\x00", 4);
};

ScelWord w(std::string_view utf8) { return {utf16le(utf8)}; }

// A Sogou cell dictionary: signature, title at 0x130, groups from 0x2628.
std::string scel(std::string_view title_units, const std::vector<ScelGroup>& groups) {
  std::string out = kScelSignature;
  // The zero padding up to 0x130 places the title. The second resize pads to 0x2628 and also cuts
  // off any title longer than that, so groups start at 0x2628 in every built file.
  out.resize(0x130, '\0');
  out += title_units;
  out.resize(0x2628, '\0');
  // Each group is written as a u16 word count, a u16 index length and the index. Then, for each
  // word, comes a u16 length with the word bytes and a u16 length with its trailer. All lengths
  // are byte counts, not UTF-16 units.
  for (const auto& g : groups) {
    put_u16(out, g.words.size());
    put_u16(out, g.index.size());
    out += g.index;
    for (const auto& word : g.words) {
      put_u16(out, word.raw.size());
      out += word.raw;
      put_u16(out, word.extra.size());
      out += word.extra;
    }
  }
  return out;
}

// Returns the parsed list; if the result is an error, it records a test failure and returns an
// empty list. The streamed message is evaluated only when the expectation fails, that is when r
// holds the error, so std::get there cannot throw.
ParsedWordList list_of(const WordListResult& r) {
  const auto* list = std::get_if<ParsedWordList>(&r);
  EXPECT_NE(list, nullptr) << "got error " << display_text(std::get<WordListImportError>(r));
  return list ? *list : ParsedWordList{};
}

// ---- word lists: text formats ---------------------------------------------

struct TextListCase {
  const char* what;
  std::string file_name;
  std::string bytes;
  Words words;  // empty: NoWords expected
  // The default label is the one expected for plain text. The name stays unset unless a Rime
  // header or a .scel title supplies one.
  std::string label = "文本词表";
  std::optional<std::string> name = std::nullopt;
};

TEST(DictImportWordList, TextFormats) {
  const std::string rime_lf = "# Rime dictionary\n---\nname: \"luna\"\nversion: \"1\"\n...\n中文\tzhong wen\t100\n";
  std::string rime_crlf;
  // Builds the same dictionary with CR LF line endings by inserting a CR before every LF.
  for (char c : rime_lf) {
    if (c == '\n') rime_crlf += '\r';
    rime_crlf += c;
  }
  // GB18030 bytes that the cases below expect to decode to 中文.
  const std::string gb_zhongwen = "\xD6\xD0\xCE\xC4";
  // The 16- and 17-character cases pin a run limit: a Han run of 17 characters yields no word.
  // UTF-16 is read only with a byte order mark. A Rime header counts when "..." ends it after LF;
  // after CR LF a UTF-8 file is plain text unless it is named .dict.yaml, while GB18030 text keeps
  // its CR LF header. A bare ".scel" or "..scel" has no stem and is read as text.
  const std::vector<TextListCase> cases = {
      {"plain example line", "words.txt", "你好，世界 hello 中\n", {"你好", "世界"}},
      {"17 Han characters in a run", "a.txt", "一二三四五六七八九十一二三四五六七", {}},
      {"16 Han characters in a run", "a.txt", "一二三四五六七八九十一二三四五六", {"一二三四五六七八九十一二三四五六"}},
      {"single characters only", "a.txt", "中\n文 国", {}},
      {"repeats keep first order", "a.txt", "世界 你好\n世界\n", {"世界", "你好"}},
      {"comment lines", "a.txt", "# 注释\n; 分号\n 中国\n", {"中国"}},
      {"comment mark carrying a combining mark is text", "a.txt", "#\u0301中国", {"中国"}},
      {"Han with a combining mark leaves runs", "a.txt", "中文\u0301中国人", {"中国人"}},
      {"line separators of every kind",
       "a.txt",
       "甲乙\r丙丁\v戊己\f庚辛\u0085壬癸\u2028天地\u2029日月",
       {"甲乙", "丙丁", "戊己", "庚辛", "壬癸", "天地", "日月"}},
      {"extension-B characters are Han", "a.txt", "\U00020000\U00020001", {"\U00020000\U00020001"}},
      {"Rime with LF", "luna.txt", rime_lf, {"中文"}, "Rime 词库", "luna"},
      {"Rime with CR LF is plain text", "luna.txt", rime_crlf, {"中文"}},
      {"Rime by name without header end", "luna.dict.yaml", rime_crlf, {"中文"}, "Rime 词库"},
      {"Rime name: last wins, quotes stripped",
       "x.dict.yaml",
       "name: a\nname:  '\"b c\"' \n...\n天地\n",
       {"天地"},
       "Rime 词库",
       "b c"},
      {"Rime empty name", "x.txt", "name: \"\"\n...\n天地\n", {"天地"}, "Rime 词库", ""},
      {"Rime indented name is no name", "x.txt", " name: a\n...\n天地\n", {"天地"}, "Rime 词库"},
      {"Rime header end after CR LF does not count", "x.txt", "name: a\r\n...\n天地\n", {"天地"}},
      {"Rime header end followed by a combining mark", "x.txt", "name: a\n...\u0301\n天地", {"天地"}},
      {"Rime body: first non-empty field, comments",
       "x.dict.yaml",
       "...\n#天地\n\t\t日月\tri yue\n 山川 \tx\n中文字\n日月\n",
       {"日月", "山川", "中文字"},
       "Rime 词库"},
      {"Rime body field must be all Han", "x.dict.yaml", "...\n中a\tx\n天地\n", {"天地"}, "Rime 词库"},
      {"UTF-16LE with byte order mark", "u.txt", "\xFF\xFE" + utf16le("你好 世界\n"), {"你好", "世界"}},
      {"UTF-16LE without byte order mark", "u.txt", utf16le("你好 世界\n"), {}},
      {"UTF-16BE with byte order mark", "u.txt", std::string("\xFE\xFF\x4F\x60\x59\x7D", 6), {"你好"}},
      {"GB18030", "g.txt", gb_zhongwen + "\n", {"中文"}},
      {"GB18030 Rime with CR LF keeps its header",
       "g.txt",
       "name: luna\r\n...\r\n" + gb_zhongwen + "\tzhong\r\n",
       {"中文"},
       "Rime 词库",
       "luna"},
      {"GB18030 four-byte sequence", "g.txt", "\x95\x32\x82\x36" + gb_zhongwen, {"\U00020000中文"}},
      {"GB18030 header end may carry a zero-width joiner",
       "g.txt",
       "name: x\n...\x81\x36\xA4\x39\n" + gb_zhongwen + "\n",
       {"中文"},
       "Rime 词库",
       "x"},
      {"UTF-8 header end carrying a zero-width joiner does not count", "u.txt", "name: x\n...\u200D\n中文\n", {"中文"}},
      {".scel without a stem is text", ".scel", "天地", {"天地"}},
      {"..scel without a stem is text", "..scel", "天地", {"天地"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = dictimport_parse_word_list(c.file_name, c.bytes);
    // An empty expected list stands for the NoWords error rather than a successful empty list.
    if (c.words.empty()) {
      ASSERT_TRUE(std::holds_alternative<WordListImportError>(r));
      EXPECT_EQ(std::get<WordListImportError>(r), WordListImportError::NoWords);
      continue;
    }
    const auto list = list_of(r);
    EXPECT_EQ(list.words, c.words);
    EXPECT_EQ(list.label, c.label);
    EXPECT_EQ(list.name, c.name);
  }
}

TEST(DictImportWordList, UndecodableTextIsUnreadable) {
  // A single 0xFF byte must be reported as Unreadable, which is kept distinct from NoWords.
  auto r = dictimport_parse_word_list("a.txt", "\xFF");
  ASSERT_TRUE(std::holds_alternative<WordListImportError>(r));
  EXPECT_EQ(std::get<WordListImportError>(r), WordListImportError::Unreadable);
  // An unpaired surrogate after a byte order mark.
  r = dictimport_parse_word_list("a.txt", std::string("\xFF\xFE\x00\xD8\x41\x00", 6));
  ASSERT_TRUE(std::holds_alternative<WordListImportError>(r));
  EXPECT_EQ(std::get<WordListImportError>(r), WordListImportError::Unreadable);
}

TEST(DictImportWordList, ErrorTexts) {
  // Pins the exact user-facing strings, so any change to their wording has to update these
  // expectations.
  EXPECT_EQ(display_text(WordListImportError::Unreadable), "文件无法打开或格式不支持。");
  EXPECT_EQ(display_text(WordListImportError::NoWords), "文件里没有找到两个字以上的中文词。");
}

// ---- word lists: Sogou cell dictionaries ------------------------------------

TEST(DictImportScel, ReadsTitleAndFiltersWords) {
  // A zero UTF-16 unit ends the title.
  std::string title = utf16le("网络流行语") + std::string(2, '\0');
  // The expected result drops the surrounding spaces, the single character 中, the repeated 你好 and
  // the non-Han abc, and counts an extension-B character as Han. Words from both groups stay in
  // file order.
  std::string bytes =
      scel(title, {{{w("你好"), w(" 世界 "), w("中"), w("你好"), w("abc")}}, {{w("中文输入"), w("\U00020000字")}}});
  // The .scel extension is recognised in a Windows-style path as well.
  auto r = dictimport_parse_word_list("C:\\Users\\me\\Downloads\\流行语.scel", bytes);
  const auto list = list_of(r);
  EXPECT_EQ(list.words, (Words{"你好", "世界", "中文输入", "\U00020000字"}));
  EXPECT_EQ(list.name, "网络流行语");
  EXPECT_EQ(list.label, "搜狗细胞词库");
}

TEST(DictImportScel, RecognisedByNameOrSignature) {
  // A short file named .scel is not read at all.
  std::string short_file(200, '\0');
  // Han text at the start would give a word if the file were read as text, so NoWords shows that
  // each name is taken as .scel. This holds for any letter case and for a name ending in a slash.
  std::string han = "你好世界";
  std::copy(han.begin(), han.end(), short_file.begin());
  for (const char* name : {"list.SCEL", "dir/list.scel/", "a.Scel"}) {
    auto r = dictimport_parse_word_list(name, short_file);
    ASSERT_TRUE(std::holds_alternative<WordListImportError>(r)) << name;
    EXPECT_EQ(std::get<WordListImportError>(r), WordListImportError::NoWords);
  }
  // Any name: a long file with the signature.
  std::string bytes = scel(utf16le("T"), {{{w("天地")}}});
  // The zero padding after the single group must add no words and must not turn the result into an
  // error.
  bytes.resize(10000, '\0');
  const auto list = list_of(dictimport_parse_word_list("data.bin", bytes));
  EXPECT_EQ(list.words, Words{"天地"});
  EXPECT_EQ(list.name, "T");
  // The signature alone in a file too short for the word area is text.
  std::string short_sig = kScelSignature + "天地";
  // The signature is not enough on its own: this file ends before 0x2628, so it is read as text
  // and its Han run becomes a word.
  EXPECT_EQ(list_of(dictimport_parse_word_list("data.bin", short_sig)).label, "文本词表");
}

TEST(DictImportScel, TitleEdgeCases) {
  struct Case {
    const char* what;
    std::string title_units;
    std::optional<std::string> name;
  };
  std::string long_title;
  // Has 300 units with no zero unit among the first 256, so the name is cut at 256 characters.
  for (int i = 0; i < 300; ++i) long_title += utf16le("字");
  std::string expect_256;
  for (int i = 0; i < 256; ++i) expect_256 += "字";
  const std::vector<Case> cases = {
      {"empty title", std::string(2, '\0'), std::nullopt},
      {"unpaired surrogate", std::string("\x00\xD8\x41\x00\x00\x00", 6), std::nullopt},
      {"no zero unit: 256 units at most", long_title, expect_256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the title area in place, so the file keeps its size and its group at
    // 0x2628. The length is capped so a title never reaches the group area.
    std::string bytes = scel("", {{{w("天地")}}});
    bytes.replace(0x130, std::min<std::size_t>(c.title_units.size(), 0x2628 - 0x130),
                  c.title_units.substr(0, 0x2628 - 0x130));
    EXPECT_EQ(list_of(dictimport_parse_word_list("a.scel", bytes)).name, c.name);
  }
  // A named file ending inside the title area: the title stops at the end.
  std::string cut = scel(utf16le("天地人"), {}).substr(0, 0x130 + 4);
  cut += std::string("\x3D", 1);  // odd last byte
  auto r = dictimport_parse_word_list("x.scel", cut);
  ASSERT_TRUE(std::holds_alternative<WordListImportError>(r));
}

TEST(DictImportScel, MalformedDataKeepsWordsReadBefore) {
  // Group one holds 天地 and 日月, and group two holds 山川.
  const std::string good = scel("", {{{w("天地"), w("日月")}}, {{w("山川")}}});
  // Group two starts after group one's 4-byte header, its 4-byte index and two 10-byte words,
  // which is 0x2628 + 28.
  const std::size_t group2 = 0x2628 + 4 + 4 + (2 + 4 + 2 + 2) * 2;
  struct Case {
    const char* what;
    std::string bytes;
    Words words;
  };
  // Copies the intact file and overwrites bytes at the given offset without changing its size.
  auto patched = [&](std::size_t at, std::string_view with) {
    std::string b = good;
    b.replace(at, with.size(), with);
    return b;
  };
  // Offset of the first word's length field. Adding 10 gives the second word's length field, and
  // adding 12 gives its first UTF-16 unit.
  const std::size_t first_word = 0x2628 + 4 + 4;
  // group2 + 2 is group two's index length (0xCA is 202), and group2 + 14 is the extra length of
  // 山川. A bad index length loses only that group. An odd second-word length or an unpaired
  // surrogate loses everything from that word on. An oversized word count or extra length still
  // keeps every word read.
  const std::vector<Case> cases = {
      {"intact", good, {"天地", "日月", "山川"}},
      {"index length zero", patched(group2 + 2, std::string("\0\0", 2)), {"天地", "日月"}},
      {"index length odd", patched(group2 + 2, std::string("\x03\0", 2)), {"天地", "日月"}},
      {"index length above 200", patched(group2 + 2, std::string("\xCA\0", 2)), {"天地", "日月"}},
      {"word length odd stops everything", patched(first_word + 10, std::string("\x03\0", 2)), {"天地"}},
      {"word length zero", patched(first_word, std::string("\0\0", 2)), {}},
      {"unpaired surrogate in a word", patched(first_word + 12, std::string("\x00\xDC", 2)), {"天地"}},
      {"word count beyond the data", patched(group2, std::string("\xFF\xFF", 2)), {"天地", "日月", "山川"}},
      {"extra length beyond the data",
       patched(group2 + 4 + 4 + 2 + 4, std::string("\xFF\xFF", 2)),
       {"天地", "日月", "山川"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = dictimport_parse_word_list("a.scel", c.bytes);
    // An empty expectation means an error result, since a successful list is never expected to be
    // empty.
    if (c.words.empty()) {
      EXPECT_TRUE(std::holds_alternative<WordListImportError>(r));
    } else {
      EXPECT_EQ(list_of(r).words, c.words);
    }
  }
  // Every truncation of the file is read without fault; a word is kept only
  // when its extra-data length fits.
  for (std::size_t len = 0x2600; len <= good.size(); ++len) {
    auto r = dictimport_parse_word_list("a.scel", good.substr(0, len));
    std::size_t expected = len >= first_word + 8 ? 1 : 0;
    if (len >= first_word + 18) expected = 2;
    if (len >= group2 + 16) expected = 3;
    // An error result counts as zero words.
    std::size_t got = std::holds_alternative<ParsedWordList>(r) ? std::get<ParsedWordList>(r).words.size() : 0;
    EXPECT_EQ(got, expected) << "length " << len;
  }
}

TEST(DictImportWordList, ReadsFromPath) {
  // Writes real files into a temporary scratch folder.
  kovra::testing::ScratchFolder dir("dictimport");
  // The .dict.yaml name makes the content Rime even without a header, so the label is the Rime one
  // and the word comes from the first field.
  auto file = dir.file("words.dict.yaml", "中文\tzhong wen\n");
  const auto list = list_of(dictimport_read_word_list(file));
  EXPECT_EQ(list.label, "Rime 词库");
  EXPECT_EQ(list.words, Words{"中文"});
  // A missing file gives Unreadable, the same error as undecodable bytes.
  auto missing = dictimport_read_word_list(dir / "missing.txt");
  ASSERT_TRUE(std::holds_alternative<WordListImportError>(missing));
  EXPECT_EQ(std::get<WordListImportError>(missing), WordListImportError::Unreadable);
}

// ---- code tables -------------------------------------------------------------

TEST(DictImportCodeTable, Lines) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<CodeTableRow> rows;
    std::size_t skipped;
  };
  // Rows are {code, word} whichever order the line used. skipped counts only lines that were not
  // comments, not empty, not [section] lines and not inside a Rime header, yet gave no pair. In
  // the first case these are "zzzz 中国", "abcde 中国" and the lone "中国".
  const std::vector<Case> cases = {
      {"example lines", "中国 khlg\nkhlg 中国\nzzzz 中国\nabcde 中国\n中国\n", {{"khlg", "中国"}, {"khlg", "中国"}}, 3},
      {"tabs, CR LF, trimming, extra pieces ignored",
       "  a\t工  extra\r\n\u3000ggll 一一\u3000\r\n",
       {{"a", "工"}, {"ggll", "一一"}},
       0},
      {"comments and empty lines are not counted", "# c\n; c\n[section]\n\n   \nkhlg 中国\n", {{"khlg", "中国"}}, 0},
      {"comment mark with a combining mark is a line", "#\u0301 x\nkhlg 中国\n", {{"khlg", "中国"}}, 1},
      {"word needs a Han character", "abc def\nab 12\nab 中a\n", {{"ab", "中a"}}, 2},
      {"code of capitals is no code", "KHLG 中国\nkhlg 中国\n", {{"khlg", "中国"}}, 1},
      {"two codes with Han in neither", "ab cd\nkhlg 中国", {{"khlg", "中国"}}, 1},
      {"code-like pair with Han in A", "中 ab", {{"ab", "中"}}, 0},
      {"Rime header dropped", "---\nname: x\nfoo 中国\n...\nkhlg 中国\n", {{"khlg", "中国"}}, 0},
      {"byte order marks at the start", "\uFEFF\uFEFFkhlg 中国", {{"khlg", "中国"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The name is an ordinary .txt here; the Errors test shows that the extension alone can select
    // BinaryTable.
    auto r = dictimport_parse_code_table("table.txt", c.text);
    const auto* rows = std::get_if<CodeTableRows>(&r);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->rows, c.rows);
    EXPECT_EQ(rows->skipped, c.skipped);
  }
}

TEST(DictImportCodeTable, Errors) {
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    CodeTableImportError error;
  };
  // A .mb extension in any letter case gives BinaryTable whatever the content, including readable
  // text and no bytes at all.
  const std::vector<Case> cases = {
      {"binary table by extension", "wubi.MB", "khlg 中国\n", CodeTableImportError::BinaryTable},
      {"binary table in a path", "C:\\tables\\wubi.mb", "", CodeTableImportError::BinaryTable},
      {"undecodable", "t.txt", "\xFF", CodeTableImportError::Unreadable},
      {"no pairs", "t.txt", "# only comments\nabc\n", CodeTableImportError::NoPairs},
      {"empty", "t.txt", "", CodeTableImportError::NoPairs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = dictimport_parse_code_table(c.name, c.bytes);
    ASSERT_TRUE(std::holds_alternative<CodeTableImportError>(r));
    EXPECT_EQ(std::get<CodeTableImportError>(r), c.error);
  }
  // ".mbx" is not .mb, so the whole extension has to match.
  EXPECT_TRUE(std::holds_alternative<CodeTableRows>(dictimport_parse_code_table("wubi.mbx", "khlg 中国")));
  // GB18030 bytes decode in code tables too.
  EXPECT_TRUE(std::holds_alternative<CodeTableRows>(dictimport_parse_code_table("gb.txt", "khlg \xD6\xD0\xCE\xC4")));
  EXPECT_EQ(display_text(CodeTableImportError::BinaryTable),
            "请先用原输入法把码表导出成文本（每行「词语 编码」或「编码 词语」）再导入。");
  EXPECT_EQ(display_text(CodeTableImportError::Unreadable), "文件无法打开或格式不支持。");
  EXPECT_EQ(display_text(CodeTableImportError::NoPairs), "文件里没有找到「词语 编码」或「编码 词语」这样的行。");
}

}  // namespace
}  // namespace kovra
