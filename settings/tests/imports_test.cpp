/*
 * Drives the import code with a fake library that records each request and answers it. It checks
 * that word lists and code tables are cut into requests by entry count and by JSON size, and that
 * a row too large for any frame is dropped and counted. It checks how per-chunk outcomes are
 * summed into the title and text, and that a failed chunk stops the import. It also checks how
 * picked files are read into imports or failure messages, plus the code-table example line and the
 * save dialog's default extension.
 */
#include "settings/imports.h"

#include <gtest/gtest.h>

#include "ipc/pipe.h"
#include "ipc/wire.h"
#include "testing/scratch.h"

namespace kovra::settings {
namespace {

using kovra::testing::put_file;
using kovra::testing::ScratchFolder;

// A library that records what it was sent and answers each chunk with the
// counts its test gives.
struct FakeLibrary {
  // Every op in the order it was sent; its index doubles as the chunk number handed to answer.
  std::vector<Op> sent;
  std::function<Outcome(const Op&, std::size_t)> answer;
  SendOp send() {
    return [this](Op op) {
      sent.push_back(op);
      // The index passed is sent.size() - 1, so clearing sent restarts the numbering at 0.
      return answer(sent.back(), sent.size() - 1);
    };
  }
};

// Counts words for a word-list op and rows otherwise; std::get throws if the op is neither kind.
std::size_t entries(const Op& op) {
  if (const auto* i = std::get_if<OpImport>(&op)) return i->words.size();
  return std::get<OpImportCodeTable>(op).rows.size();
}
// The size of the whole request as it would go over the pipe, the figure kMaxFrame bounds.
std::size_t request_bytes(const Op& op) { return ipc::to_json(ipc::Request{ipc::ReqLibrary{op}}).size(); }

std::string han(std::size_t i, std::size_t chars) {
  // Distinct words from the CJK block: i picks the characters.
  std::u32string w;
  // Every code point lands between 0x4E00 and 0x4E00 + 19999, all below 0x10000, so each is
  // written as a three-byte UTF-8 sequence.
  for (std::size_t k = 0; k < chars; ++k) w += char32_t(0x4E00 + (i * 7 + k * 13) % 20000);
  std::string out;
  for (char32_t c : w) {
    // Three-byte form: 1110xxxx from bits 12–15, then two 10xxxxxx bytes from bits 6–11 and 0–5.
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(ImportChunks, CountAndSizeBothCutTheRequests) {
  struct Case {
    std::string name;
    std::size_t words, chars;
    std::vector<std::size_t> expected;
  };
  // 16 Han characters are 51 bytes of JSON each: 20000 of them would make a
  // request of about 1 MB, over the frame limit.
  const std::vector<Case> cases = {
      {"by count", 45000, 2, {20000, 20000, 5000}},
      {"one exact chunk", 20000, 2, {20000}},
      {"by size", 20000, 16, {19275, 725}},
      {"nothing", 0, 2, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < c.words; ++i) words.push_back(han(i, c.chars));
    FakeLibrary lib;
    lib.answer = [](const Op& op, std::size_t) {
      Outcome o;
      o.ok = true;
      // One entry per chunk is reported as existing, so the expected title sums n - 1 per chunk:
      // 19999 + 19999 + 4999 = 44997 for the count case.
      o.added = entries(op) - 1;
      o.existing = 1;
      return o;
    };
    const ImportResult r = import_word_lists(words, true, lib.send());
    std::vector<std::size_t> sizes;
    std::vector<std::string> resent;
    for (const Op& op : lib.sent) {
      sizes.push_back(entries(op));
      EXPECT_LE(request_bytes(op), ipc::kMaxFrame) << c.name;
      // The keep_unique flag given to import_word_lists reaches every chunk.
      EXPECT_TRUE(std::get<OpImport>(op).keep_unique);
      for (const auto& w : std::get<OpImport>(op).words) resent.push_back(w);
    }
    EXPECT_EQ(sizes, c.expected) << c.name;
    EXPECT_EQ(resent, words) << c.name << ": every word once, in order";
    std::size_t added = 0;
    for (std::size_t n : c.expected) added += n - 1;
    EXPECT_EQ(r.title, "已导入 " + std::to_string(added) + " 个词") << c.name;
  }
}

TEST(ImportChunks, LongCodeTableEntriesAreSplitAndAnUnsendableOneLeftOut) {
  // A code table's word is whatever the line held.
  std::vector<CodeTablePair> rows = {{"aaaa", std::string(400000, 'x') + "字"},
                                     {"bbbb", std::string(400000, 'y') + "字"},
                                     {"eeee", std::string(150000, '"') + "字"},
                                     {"cccc", std::string(2000000, 'z') + "字"},
                                     {"dddd", "词语"}};
  std::size_t too_long = 0;
  // too_long is an out-parameter for the rows dropped because no request could carry them.
  auto chunks = code_table_chunks(rows, &too_long);
  EXPECT_EQ(too_long, 1u);
  std::vector<std::size_t> sizes;
  for (auto& chunk : chunks) {
    sizes.push_back(chunk.size());
    EXPECT_LE(request_bytes(OpImportCodeTable{chunk}), ipc::kMaxFrame);
  }
  // Escaped quotes count twice: 150 KB of them do not join the 800 KB before.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2}));
  // The kept rows stay in order after the dropped one: eeee opens the second chunk and dddd joins
  // it.
  EXPECT_EQ(chunks[1][0].first, "eeee");
  EXPECT_EQ(chunks[1][1].first, "dddd");
}

TEST(ImportTexts, SumsAndTheirOptionalParts) {
  struct Case {
    std::string name;
    bool code_table;
    Outcome each;
    ImportResult expected;
  };
  // The arguments fill, in order, added, existing, unencodable, kept_unique and conflicting.
  auto ok = [](std::uint64_t added, std::uint64_t existing, std::uint64_t unencodable, std::uint64_t kept,
               std::uint64_t conflicting) {
    Outcome o;
    o.ok = true;
    o.added = added;
    o.existing = existing;
    o.unencodable = unencodable;
    o.kept_unique = kept;
    o.conflicting = conflicting;
    return o;
  };
  auto refused = [](Outcome o, std::uint64_t invalid) {
    o.invalid = invalid;
    return o;
  };
  // Both chunks return the same outcome, so every figure in the text is doubled. For example,
  // ok(5, 2, 1, 0, 9) reads as 10 added, 4 existing and 2 unencodable. The table texts use neither
  // unencodable nor kept_unique, and conflicting only appears for tables.
  const std::vector<Case> cases = {
      {"words, none kept",
       false,
       ok(5, 2, 1, 0, 9),
       {"已导入 10 个词", "已存在 4 个，含无法编码的字 2 个。导入的词可在「管理用户词库」里查看或清空。"}},
      {"words, some kept",
       false,
       ok(5, 0, 0, 3, 0),
       {"已导入 10 个词",
        "已存在 0 个，含无法编码的字 0 个，为保留唯一码跳过 6 个。导入的词可在「管理用户词库」里查看或清空。"}},
      {"table, no conflicts",
       true,
       ok(4, 1, 7, 7, 0),
       {"已导入 8 条", "码表里已有 2 条。导入的条目可在「管理用户词库」里查看或清空。"}},
      {"table, conflicts",
       true,
       ok(4, 1, 0, 0, 2),
       {"已导入 8 条",
        "码表里已有 2 条，4 条的词已有别的编码，保留原来的。导入的条目可在「管理用户词库」里查看或清空。"}},
      {"table, rows refused",
       true,
       refused(ok(4, 1, 0, 0, 0), 3),
       {"已导入 8 条", "码表里已有 2 条，6 条编码或词语无效，没有导入。导入的条目可在「管理用户词库」里查看或清空。"}},
  };
  for (const Case& c : cases) {
    FakeLibrary lib;
    // c is captured by reference; each chunk gets the case's outcome unchanged.
    lib.answer = [&](const Op&, std::size_t) { return c.each; };
    ImportResult r;
    // Two chunks each, so that the sums are sums.
    if (c.code_table)
      r = import_code_tables(std::vector<CodeTablePair>(20001, {"aa", "工"}), lib.send());
    else
      r = import_word_lists(std::vector<std::string>(20001, "词语"), false, lib.send());
    EXPECT_EQ(lib.sent.size(), 2u) << c.name;
    EXPECT_EQ(r.title, c.expected.title) << c.name;
    EXPECT_EQ(r.text, c.expected.text) << c.name;
  }
}

TEST(ImportTexts, AChunkTheLibraryCouldNotApplyStopsTheImportAndSaysSo) {
  FakeLibrary lib;
  lib.answer = [](const Op& op, std::size_t i) {
    Outcome o;
    o.ok = i == 0;
    o.added = i == 0 ? entries(op) : 0;
    if (i > 0) o.message = "输入法没有响应，这次的改动可能没有完成，请稍后再试。";
    return o;
  };
  // 45000 words need three chunks of 20000, 20000 and 5000; the second one fails, so only the
  // 20000 of the first are reported.
  ImportResult r = import_word_lists(std::vector<std::string>(45000, "词语"), true, lib.send());
  EXPECT_EQ(lib.sent.size(), 2u) << "the third chunk is not sent";
  EXPECT_EQ(r.title, "导入没有完成");
  EXPECT_EQ(r.text,
            "输入法没有响应，这次的改动可能没有完成，请稍后再试。\n在此之前已导入 20000 个词。"
            "没有完成的部分可以稍后再导入一次，已有的不会重复。");

  lib.sent.clear();
  // With sent cleared the index starts again at 0, so the first code-table chunk succeeds. Its
  // 30000 rows split into 20000 and 10000, and the second fails.
  r = import_code_tables(std::vector<CodeTablePair>(30000, {"aa", "工"}), lib.send());
  EXPECT_EQ(r.title, "导入没有完成");
  EXPECT_NE(r.text.find("在此之前已导入 20000 条"), std::string::npos) << r.text;
}

class ImportFiles : public ::testing::Test {
 protected:
  ScratchFolder dir{"imports"};
  // Writes the bytes under the scratch folder and returns the path.
  platform::Path file(std::string_view name, std::string_view bytes) {
    put_file(dir / std::string(name), bytes);
    return dir / std::string(name);
  }
};

TEST_F(ImportFiles, WordListsAreDistinctAcrossFilesAndEachFileCountsItsOwn) {
  // 世界 appears in both a.txt and the yaml, yet each file still counts 2 of its own words. The
  // yaml's list is labelled with its name: field rather than its file name.
  const std::vector<platform::Path> paths = {
      file("a.txt", "你好\n世界\n"),
      file("missing.txt", "x"),
      file("b.dict.yaml", "---\nname: 我的词库\nversion: \"1\"\n...\n世界\tsj\n天空\ttk\n"),
      file("empty.txt", "abc\n"),
  };
  // Written and then removed, so reading it fails as unopenable.
  std::filesystem::remove(dir / "missing.txt");
  WordListPick pick = read_word_lists(paths);
  ASSERT_TRUE(pick.import);
  EXPECT_EQ(pick.import->words, (std::vector<std::string>{"你好", "世界", "天空"}));
  EXPECT_EQ(pick.import->lines,
            (std::vector<std::string>{"a.txt（文本词表，2 个词）", "我的词库（Rime 词库，2 个词）"}));
  EXPECT_EQ(pick.import->failures,
            (std::vector<std::string>{"无法读取「missing.txt」：文件无法打开或格式不支持。",
                                      "无法读取「empty.txt」：文件里没有找到两个字以上的中文词。"}));
  EXPECT_TRUE(pick.import->keep_unique);

  // Nothing usable: no import, the failures as the message.
  pick = read_word_lists(std::vector<platform::Path>{paths[3], paths[3]});
  EXPECT_FALSE(pick.import);
  EXPECT_EQ(pick.text,
            "无法读取「empty.txt」：文件里没有找到两个字以上的中文词。\n"
            "无法读取「empty.txt」：文件里没有找到两个字以上的中文词。");
  // Cancelled: nothing at all.
  pick = pick_word_lists([](const PickFilesRequest& r) {
    EXPECT_EQ(r.title, "选择词库文件（.scel、.dict.yaml、.txt）");
    EXPECT_FALSE(r.pick_folder);
    return std::vector<platform::Path>{};
  });
  EXPECT_FALSE(pick.import);
  EXPECT_EQ(pick.text, "");
}

TEST_F(ImportFiles, CodeTablesAndTheBinaryTable) {
  // Both orders are read into (code, word) pairs: "工 a" and "bb 子" become {a, 工} and {bb, 子}. The
  // other two lines count as skipped.
  const platform::Path good = file("good.txt", "工 a\nbb 子\n这行不对\n乱 码 表\n");
  const platform::Path mb = file("old.mb", "\x00\x01binary");
  const platform::Path bad = file("bad.txt", "nothing here\n");

  CodeTablePick pick = read_code_tables(std::vector<platform::Path>{mb, good});
  ASSERT_TRUE(pick.import) << pick.title << pick.text;
  EXPECT_EQ(pick.import->rows, (std::vector<CodeTablePair>{{"a", "工"}, {"bb", "子"}}));
  EXPECT_TRUE(pick.import->lines.empty()) << "a .mb beside a usable table is left out silently";
  EXPECT_EQ(pick.import->skipped, 2u);
  EXPECT_EQ(code_table_example(*pick.import), "例如：工 a、子 bb。另有 2 行不是「词语 编码」格式，会跳过。");

  struct Case {
    std::vector<platform::Path> paths;
    std::string title, text;
  };
  const std::string binary = "请先用原输入法把码表导出成文本（每行「词语 编码」或「编码 词语」）再导入。";
  const std::string no_pairs = "无法读取「bad.txt」：文件里没有找到「词语 编码」或「编码 词语」这样的行。";
  // With the .mb and another unusable file, the per-file failure comes first and the .mb advice
  // follows on its own line. An empty path list yields neither title nor text.
  for (const Case& c : std::vector<Case>{{{mb}, "暂不支持 .mb 码表", binary},
                                         {{mb, bad}, "没有可导入的条目", no_pairs + "\n" + binary},
                                         {{bad}, "没有可导入的条目", no_pairs},
                                         {{}, "", ""}}) {
    pick = read_code_tables(c.paths);
    EXPECT_FALSE(pick.import);
    EXPECT_EQ(pick.title, c.title);
    EXPECT_EQ(pick.text, c.text);
  }
}

TEST(ImportTexts, CodeTableExample) {
  CodeTableImport t;
  t.rows = {{"wqvb", "你好"}, {"a", "工"}, {"bb", "子"}, {"cc", "又"}};
  // Only the first three rows are shown, each as word then code, joined by 、; with skipped at 0 no
  // skipped clause follows.
  EXPECT_EQ(code_table_example(t), "例如：你好 wqvb、工 a、子 bb。");
  t.rows.resize(1);
  t.skipped = 5;
  EXPECT_EQ(code_table_example(t), "例如：你好 wqvb。另有 5 行不是「词语 编码」格式，会跳过。");
}

TEST(Pickers, TheSaveDialogsDefaultExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"*.csv", "csv"}, {"*.txt;*.md", "txt"}, {"*.*", ""}, {"csv", ""}, {"", ""}, {"*.", ""}};
  for (const auto& [pattern, ext] : cases) EXPECT_EQ(default_extension(pattern), ext) << pattern;
}

}  // namespace
}  // namespace kovra::settings
