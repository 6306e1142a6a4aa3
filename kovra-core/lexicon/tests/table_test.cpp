#include "kovra/lexicon/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "kovra/base/bytes.h"
#include "kovra/base/text.h"
#include "testing/held_threads.h"
#include "testing/scratch.h"
#include "testing/tables.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using platform::Path;

std::vector<std::string> codes(const std::vector<TableEntry>& rows) {
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r.code);
  return out;
}
std::vector<std::string> texts(const std::vector<TableEntry>& rows) {
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r.text);
  return out;
}

CodeTable table_of(std::string_view text, std::uint32_t max = 4) {
  auto t = testing::table_from_text(text, max);
  EXPECT_TRUE(t);
  return *t;
}

// Reads every row and text-index entry of a lazily checked table, so that
// each block has been checked; answers whether the table found no damage.
bool sound_after_reading_all(const CodeTable& t) {
  for (std::uint32_t i = 0; i < t.size(); ++i) {
    (void)t.code_of(i);
    (void)t.text_of(i);
  }
  for (std::uint32_t k = 0; k < t.size(); ++k) (void)t.row_at_text_position(k);
  return !t.damaged();
}

// The verdict of a lazily opened image once all of it has been read.
bool lazy_verdict(const std::string& bytes) {
  auto t = CodeTable::from_image_lazily(PackedImage::from_owned(bytes));
  return t && sound_after_reading_all(*t);
}

TEST(TableParse, Fields) {
  struct Case {
    std::string line;
    bool parsed;
    std::int32_t weight;
    std::uint32_t usage;
  };
  const Case cases[] = {
      {"a\t工\t100", true, 100, 0},
      {"a\t工", true, 0, 0},
      {"ab\t的\t5\t7", true, 5, 7},
      {"ab\t的\t5x\t7", true, 5, 0},  // letter after the digits: no usage
      {"ab\t的\t5\t", true, 5, 0},    // line ends at the TAB after the weight
      {"ab\t的\t5\t70000", true, 5, 65535},
      {"ab\t的\t5\t99999999999999999999", true, 5, 65535},
      {"ab\t的\t4294967396", true, 100, 0},  // wraps modulo 2^32
      {"ab\t的\t2147483648", true, -2147483647 - 1, 0},
      {"ab\t的\tx5", true, 0, 0},
      {"ab\t的\t5\tz9", true, 5, 0},
      {"ab", false, 0, 0},
      {"\t的\t5", false, 0, 0},
      {"ab\t\t5", false, 0, 0},
      {"#a\t工\t1", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    auto rows = parse_text_table(c.line);
    ASSERT_EQ(rows.size(), c.parsed ? 1u : 0u) << c.line;
    if (!c.parsed) continue;
    EXPECT_EQ(rows[0].weight, c.weight) << c.line;
    EXPECT_EQ(rows[0].usage, c.usage) << c.line;
  }
  // CR before LF dropped; code and text untrimmed.
  auto rows = parse_text_table("a \t 工\t1\r\nb\t了\r\n\n# c\tx\t1\n");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (TableEntry{"a ", " 工", 1, 0}));
  EXPECT_EQ(rows[1], (TableEntry{"b", "了", 0, 0}));
}

TEST(TablePack, KeepsOnlyQualifyingRows) {
  std::string pua = "\xee\x80\x80";  // U+E000
  struct Case {
    TableEntry row;
    bool kept;
  };
  const Case cases[] = {
      {{"a", "工", 100, 0}, true},
      {{"a", "工", 0, 0}, false},
      {{"a", "工", -3, 0}, false},
      {{"A", "工", 1, 0}, false},
      {{"a1", "工", 1, 0}, false},
      {{"abcde", "工", 1, 0}, false},  // five letters, maximum 4
      {{"abcd", "工", 1, 0}, true},
      {{"", "工", 1, 0}, false},
      {{"a", pua + pua, 1, 0}, false},
      {{"a", pua + "工", 1, 0}, true},
      {{"a", std::string(255, 'x'), 1, 0}, true},
      {{"a", std::string(256, 'x'), 1, 0}, false},
  };
  for (const Case& c : cases) {
    TableEntry rows[] = {c.row};
    auto t = CodeTable::from_image_bytes(CodeTable::build_image(rows, 4));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->size(), c.kept ? 1u : 0u) << c.row.code << " " << c.row.text.size();
  }
  TableEntry big[] = {{"ab", "的", 5, 70000}};
  EXPECT_EQ(CodeTable::from_image_bytes(CodeTable::build_image(big, 4))->entry(0).usage, 65535u);
}

TEST(TablePack, LayoutAndOrder) {
  // Equal code and weight keep input order; weight sorts first within a code.
  auto t = table_of("b\t乙\t5\na\t甲\t1\na\t丙\t9\na\t丁\t1\n");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(texts(t.lookup_exact("a", 10)), (std::vector<std::string>{"丙", "甲", "丁"}));
  std::string img = CodeTable::build_image(parse_text_table("a\t工\t100\t7\n"), 4);
  auto u32 = [&](std::size_t at) { return read_u32(reinterpret_cast<const std::uint8_t*>(img.data()) + at); };
  EXPECT_EQ(img.substr(0, 4), "TXTB");
  EXPECT_EQ(u32(4), 3u);
  EXPECT_EQ(u32(8), 1u);
  EXPECT_EQ(u32(12), 4u);
  EXPECT_EQ(u32(16), 32u);
  EXPECT_EQ(u32(20), 44u);
  EXPECT_EQ(u32(24), 48u);
  EXPECT_EQ(u32(28), 48u + 1 + 3 + 5);
  EXPECT_EQ(img.size(), 57u);
  EXPECT_EQ(img.substr(48, 4), "a工");
  // One block: its head is the first code, length first, padded to 1 + max.
  EXPECT_EQ(img.substr(52), std::string("\x01"
                                        "a\0\0\0",
                                        5));
}

TEST(TableLookup, ByCode) {
  auto t = table_of("ab\tA\t1\naba\tB\t1\nabab\tC\t1\nabc\tD\t1\nabd\tE\t1\nb\tF\t1\n");
  // The walk stops before abd; abab (length 4) never makes it in.
  EXPECT_EQ(codes(t.lookup_prefix("ab", 3, true)), (std::vector<std::string>{"ab", "aba", "abc"}));
  EXPECT_EQ(codes(t.lookup_prefix("ab", 5, true)), (std::vector<std::string>{"ab", "aba", "abc", "abd", "abab"}));
  EXPECT_EQ(codes(t.lookup_prefix("ab", 4, false)), (std::vector<std::string>{"ab", "aba", "abc", "abd"}));
  EXPECT_EQ(codes(t.lookup_prefix("a", 2, true)), (std::vector<std::string>{"ab", "aba"}));
  EXPECT_TRUE(t.lookup_prefix("ab", 0, true).empty());
  EXPECT_EQ(codes(t.lookup_exact("aba", 9)), std::vector<std::string>{"aba"});
  EXPECT_TRUE(t.lookup_exact("ab", 0).empty());
  EXPECT_TRUE(t.lookup_exact("abx", 5).empty());
  EXPECT_TRUE(t.has_prefix("a"));
  EXPECT_TRUE(t.has_prefix("abab"));
  EXPECT_FALSE(t.has_prefix("c"));
  for (const char* bad : {"", "abcde", "Ab", "a b"}) {
    EXPECT_FALSE(t.has_prefix(bad)) << bad;
    EXPECT_TRUE(t.lookup_prefix(bad, 5, true).empty()) << bad;
    EXPECT_TRUE(t.lookup_exact(bad, 5).empty()) << bad;
  }
  // A code longer than the last row's still finds nothing and reads nothing.
  EXPECT_TRUE(t.lookup_prefix("zzzz", 5, true).empty());
}

TEST(TableLookup, ByUsage) {
  auto t = table_of("ab\tX\t1\t0\nabc\tP\t1\t5\nabcd\tQ\t1\t9\nabd\tR\t1\t5\nabde\tS\t1\t1\nabe\tT\t1\t9\n");
  EXPECT_EQ(texts(t.lookup_prefix_by_usage("ab", 4)), (std::vector<std::string>{"X", "T", "Q", "P"}));
  EXPECT_EQ(texts(t.lookup_prefix_by_usage("ab", 1)), std::vector<std::string>{"X"});
  EXPECT_EQ(texts(t.lookup_prefix_by_usage("ab", 99)), (std::vector<std::string>{"X", "T", "Q", "P", "R", "S"}));
  EXPECT_EQ(texts(t.lookup_prefix_by_usage("abd", 2)), (std::vector<std::string>{"R", "S"}));
}

// The lookups skip and rank rather than walk: checked against the plain
// definition of their answers on a table with long, uneven runs (many long
// codes under few short ones, usage mostly 0 with ties).
TEST(TableLookup, AgreesWithPlainDefinition) {
  std::string text;
  std::uint64_t s = 7;
  auto next = [&](std::uint64_t n) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return (s >> 33) % n;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string code;
    const std::size_t len = next(50) ? 2 + next(2) + next(3) * next(4) : 1;  // 1 to 10, mostly short
    for (std::size_t k = 0; k < len; ++k) code += static_cast<char>('a' + next(k < 2 ? 3 : 5));
    const std::uint64_t usage = next(4) ? 0 : next(3) ? next(40) : next(60000);
    text += code + "\t" + std::to_string(i) + "\t" + std::to_string(1 + next(5)) + "\t" + std::to_string(usage) + "\n";
  }
  auto t = table_of(text, 12);
  std::vector<std::pair<std::string, std::uint32_t>> all;  // (code, row) in table order
  for (std::uint32_t i = 0; i < t.size(); ++i) all.emplace_back(std::string(t.code_of(i)), i);
  for (const char* q : {"a", "b", "c", "ab", "ca", "bbc", "aaaa", "cab", "d", "ccccc"}) {
    const std::string_view prefix(q);
    std::vector<std::uint32_t> under, exact;
    for (const auto& [code, row] : all) {
      if (!code.starts_with(prefix)) continue;
      under.push_back(row);
      if (code == prefix) exact.push_back(row);
    }
    auto by_length = under;
    std::stable_sort(by_length.begin(), by_length.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return t.code_of(x).size() < t.code_of(y).size(); });
    auto by_usage = under;
    std::stable_sort(by_usage.begin(), by_usage.end(), [&](std::uint32_t x, std::uint32_t y) {
      const bool xe = t.code_of(x) == prefix, ye = t.code_of(y) == prefix;
      if (xe != ye) return xe;
      if (xe) return false;
      if (t.usage_of(x) != t.usage_of(y)) return t.usage_of(x) > t.usage_of(y);
      return t.code_of(x).size() < t.code_of(y).size();
    });
    auto first = [](std::vector<std::uint32_t> v, std::size_t n) {
      v.resize(std::min(n, v.size()));
      return v;
    };
    for (std::size_t limit : {1, 3, 40, 160, 5000}) {
      EXPECT_EQ(t.prefix_rows_by_length(prefix, limit), first(by_length, limit)) << q << " " << limit;
      EXPECT_EQ(t.prefix_rows_by_usage(prefix, limit), first(by_usage, limit)) << q << " " << limit;
    }
    const auto [from, to] = t.exact_rows(prefix);
    std::vector<std::uint32_t> found;
    for (std::uint32_t i = from; i < to; ++i) found.push_back(i);
    EXPECT_EQ(found, exact) << q;
  }
  EXPECT_EQ(t.exact_rows("A"), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
  EXPECT_TRUE(t.prefix_rows_by_length("", 5).empty());
}

TEST(TableLookup, ByText) {
  auto t = table_of("gg\t王\t5\nggll\t王\t1\nggla\t王\t1\nb\t了\t3\nbb\t了\t9\nbc\t了\t9\nx\t王者\t1\n");
  EXPECT_EQ(t.full_code("王"), "ggla");
  EXPECT_EQ(t.first_code("王"), "gg");
  EXPECT_EQ(t.full_code("了"), "bb");  // equal weights: alphabetically first
  EXPECT_EQ(t.first_code("了"), "b");
  EXPECT_FALSE(t.full_code("王王"));
  EXPECT_FALSE(t.first_code(""));
  EXPECT_TRUE(t.contains_text("王者"));
  EXPECT_FALSE(t.contains_text("者"));
  auto [a, b] = t.text_range("王");
  EXPECT_EQ(b - a, 3u);
  std::unordered_set<std::string> set;
  t.collect_texts(set);
  EXPECT_EQ(set, (std::unordered_set<std::string>{"王", "了", "王者"}));
  auto heavier = table_of("ggll\t王\t1\nggla\t王\t7\n");
  EXPECT_EQ(heavier.full_code("王"), "ggla");
  auto first = table_of("ggll\t王\t7\nggla\t王\t1\n");
  EXPECT_EQ(first.full_code("王"), "ggll");
}

TEST(TableImage, RefusesDamage) {
  std::string good = CodeTable::build_image(parse_text_table("a\t工\t1\nb\t了\t1\n"), 4);
  ASSERT_TRUE(CodeTable::check_image(good));
  auto with = [&](std::size_t at, std::uint32_t v, int width = 4) {
    std::string b = good;
    for (int k = 0; k < width; ++k) b[at + k] = char((v >> (8 * k)) & 0xff);
    return b;
  };
  // 32 header, records at 32 and 44, index at 56, strings at 64: "a工b了".
  const std::pair<const char*, std::string> bad[] = {
      {"short", good.substr(0, 31)},
      {"magic", with(0, 0x42545855)},
      {"version", with(4, 1)},
      {"count", with(8, 0x20000000)},
      {"max code length", with(12, 300)},
      {"records offset", with(16, 0xfffffff0)},
      {"index offset", with(20, std::uint32_t(good.size()))},
      {"strings offset", with(24, std::uint32_t(good.size() + 1))},
      {"total length", with(28, std::uint32_t(good.size() + 1))},
      {"string offset", with(32, 0xffffffff)},
      {"code length 0", with(36, 0, 1)},
      {"code longer than max", with(36, 5, 1)},
      {"text past end", with(45, 200, 1)},
      {"code not letters", with(64, 'A', 1)},
      {"codes out of order", with(64, 'c', 1)},
      {"index entry", with(56, 2)},
      // The block head at the end: length, then the code padded to 1 + max.
      {"block head code", with(good.size() - 4, 'b', 1)},
      {"block head length", with(good.size() - 5, 2, 1)},
  };
  for (const auto& [what, bytes] : bad) {
    EXPECT_FALSE(CodeTable::check_image(bytes)) << what;
    EXPECT_FALSE(CodeTable::from_image_bytes(bytes)) << what;
    // Lazily: a bad header refuses the open; damage inside is found when its
    // block is read, and from then on the table answers nothing.
    auto lazy = CodeTable::from_image_lazily(PackedImage::from_owned(bytes));
    if (!lazy) {
      EXPECT_FALSE(CodeTable::check_header(bytes)) << what;
      continue;
    }
    EXPECT_FALSE(sound_after_reading_all(*lazy)) << what;
    EXPECT_FALSE(lazy->has_prefix("a")) << what;
    EXPECT_TRUE(lazy->lookup_exact("b", 5).empty()) << what;
    EXPECT_FALSE(lazy->contains_text("了")) << what;
    EXPECT_TRUE(lazy->prefix_rows_by_usage("a", 5).empty()) << what;
  }
  // A maximum no image can hold packs without fault and never opens.
  const std::string too_long = CodeTable::build_image(parse_text_table("a\t工\t1\n"), 0xFFFFFFFFu);
  EXPECT_FALSE(CodeTable::check_header(too_long));
  // An empty table is valid and answers nothing.
  auto empty = CodeTable::from_image_bytes(CodeTable::build_image(std::span<const TableEntry>(), 4));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->has_prefix("a"));
  EXPECT_FALSE(empty->full_code("工"));
}

// The checks of an image, one plain step at a time, to hold the fast check to.
bool plain_check(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint64_t len = bytes.size();
  if (len < 32 || bytes.substr(0, 4) != "TXTB" || read_u32(p + 4) != 3) return false;
  const std::uint64_t n = read_u32(p + 8), max = read_u32(p + 12);
  const std::uint64_t rec = read_u32(p + 16), idx = read_u32(p + 20), str = read_u32(p + 24);
  if (read_u32(p + 28) != len || rec + 12 * n > len || idx + 4 * n > len || str > len || max > 255) return false;
  const std::uint64_t heads_len = (n + 255) / 256 * (1 + max);
  if (heads_len > len || str > len - heads_len) return false;
  const std::uint64_t heads = len - heads_len;
  std::string prev;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint8_t* r = p + rec + 12 * i;
    const std::uint64_t off = read_u32(r), cl = r[4], tl = r[5];
    if (off + cl + tl > heads - str || cl == 0 || cl > max) return false;
    std::string code(bytes.substr(str + off, cl));
    if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return false;
    if (code < prev) return false;
    prev = code;
    if (i % 256 == 0) {
      const std::uint64_t h = heads + i / 256 * (1 + max);
      if (p[h] != cl || bytes.substr(h + 1, cl) != code) return false;
    }
  }
  for (std::uint64_t k = 0; k < n; ++k) {
    if (read_u32(p + idx + 4 * k) >= n) return false;
  }
  return true;
}

TEST(TableImage, CheckAgreesWithThePlainCheckOnEveryByteChange) {
  // Long codes that share long beginnings, short ones, and a last code that
  // ends within a word of the image's end.
  std::string text;
  for (const char* code : {"a", "ab", "zhong", "zhongguo", "zhongguoren", "zhongguorenmin", "zhongguorenmingongheguo",
                           "zhonghua", "zhonghuarenmin", "zi", "zzzzzzzzzzz"}) {
    text += std::string(code) + "\t中" + std::to_string(text.size()) + "\t1\n";
  }
  text += "zzzzzzzzzzzz\t的\t1\n";
  const std::string good = CodeTable::build_image(parse_text_table(text), 24);
  ASSERT_TRUE(CodeTable::check_image(good));
  const std::uint32_t records = read_u32(reinterpret_cast<const std::uint8_t*>(good.data()) + 16);
  int refused = 0;
  for (std::size_t at = records; at < good.size(); ++at) {
    const int was = static_cast<unsigned char>(good[at]);
    for (int v : {int{'a'} - 1, int{'a'}, int{'b'}, int{'y'}, int{'z'}, int{'z'} + 1, int{'A'}, 0, 0x80, 0xe4, was + 1,
                  was - 1}) {
      std::string bytes = good;
      bytes[at] = static_cast<char>(v);
      const bool plain = plain_check(bytes);
      ASSERT_EQ(CodeTable::check_image(bytes), plain) << "byte " << at << " set to " << v;
      ASSERT_EQ(lazy_verdict(bytes), plain) << "lazily, byte " << at << " set to " << v;
      refused += plain ? 0 : 1;
    }
  }
  EXPECT_GT(refused, 100);  // the changes did reach codes, lengths and offsets
}

// Enough rows for several blocks of the lazy check: codes "aaa".."zzz" in
// order, each with one text.
std::string many_rows_image() {
  std::string text;
  for (char a = 'a'; a <= 'z'; ++a)
    for (char b = 'a'; b <= 'z'; ++b)
      for (char c = 'a'; c <= 'z'; ++c) text += std::string{a, b, c} + "\t工\t1\n";
  return CodeTable::build_image(parse_text_table(text), 4);
}

TEST(TableImage, LazyChecksReadOnlyTheBlocksAsked) {
  const std::string good = many_rows_image();
  const auto* p = reinterpret_cast<const std::uint8_t*>(good.data());
  const std::uint32_t n = read_u32(p + 8), rec = read_u32(p + 16), str = read_u32(p + 24);
  ASSERT_GT(n, 13 * 1024u);
  auto code_at = [&](std::uint32_t row) { return str + read_u32(p + rec + 12 * row); };
  struct Case {
    const char* what;
    std::uint32_t row;  // a row of a block that a search for "aab" never reads
    char byte;
  };
  const Case cases[] = {
      {"a code byte that is not a letter", 12 * 1024 + 5, 'A'},
      // The first row of a block sorts before the last row of the one before.
      {"order across blocks", 12 * 1024, 'a'},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    bytes[code_at(c.row)] = c.byte;
    ASSERT_FALSE(CodeTable::check_image(bytes)) << c.what;
    auto t = CodeTable::from_image_lazily(PackedImage::from_owned(bytes));
    ASSERT_TRUE(t) << c.what;
    // The first block answers without the damaged one being read.
    EXPECT_EQ(texts(t->lookup_exact("aab", 5)), std::vector<std::string>{"工"}) << c.what;
    EXPECT_FALSE(t->damaged()) << c.what;
    // A read of the damaged block finds it; the table answers nothing from
    // then on.
    (void)t->code_of(c.row);
    EXPECT_TRUE(t->damaged()) << c.what;
    EXPECT_TRUE(t->code_of(c.row).empty()) << c.what;
    EXPECT_TRUE(t->lookup_exact("aab", 5).empty()) << c.what;
    EXPECT_FALSE(t->has_prefix("a")) << c.what;
  }
  // A search reads the block heads and the one block its answer lies in:
  // damage in the middle of the table stays unread by searches at either end.
  {
    std::string bytes = good;
    bytes[code_at(n / 2 + 7)] = 'A';
    auto t = CodeTable::from_image_lazily(PackedImage::from_owned(bytes));
    ASSERT_TRUE(t);
    EXPECT_EQ(texts(t->lookup_exact("zzz", 5)), std::vector<std::string>{"工"});
    EXPECT_TRUE(t->has_prefix("zy"));
    EXPECT_EQ(t->exact_rows("aab").second - t->exact_rows("aab").first, 1u);
    EXPECT_EQ(t->prefix_rows_by_length("ab", 3).size(), 3u);
    EXPECT_FALSE(t->damaged());
  }
  // Sound, and checked block by block as read: it agrees with the whole check.
  auto t = CodeTable::from_image_lazily(PackedImage::from_owned(good));
  ASSERT_TRUE(t);
  EXPECT_EQ(texts(t->lookup_exact("zzz", 5)), std::vector<std::string>{"工"});
  EXPECT_EQ(t->full_code("工"), "aaa");
  EXPECT_TRUE(sound_after_reading_all(*t));
}

TEST(TableImage, EntryReplacesInvalidUtf8) {
  TableEntry rows[] = {{"a", "\xe5\xb7", 1, 3}};
  auto t = CodeTable::from_image_bytes(CodeTable::build_image(rows, 4));
  ASSERT_TRUE(t);
  TableEntry e = t->entry(0);
  EXPECT_EQ(e.code, "a");
  EXPECT_TRUE(e.text.starts_with("\xef\xbf\xbd"));
  EXPECT_TRUE(utf8_valid(e.text));
  EXPECT_EQ(e.weight, 1);
  EXPECT_EQ(e.usage, 3u);
  std::vector<TableEntry> all;
  t->all_entries(all);
  EXPECT_EQ(all.size(), 1u);
}

class TableFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "models");
    // Notes are the process's: what earlier tests left is not this test's.
    (void)packed_take_notes();
  }
  // The cache images (the verdicts on shipped images left out).
  std::vector<std::string> cache_files() const {
    std::vector<std::string> out = testing::file_names(cache_);
    std::erase_if(out, [](const std::string& n) { return !n.ends_with(".bin"); });
    return out;
  }
  testing::ScratchFolder scratch_{"table"};
  Path dir_ = scratch_.path();
  Path cache_ = dir_ / "cache";
  testing::ScopedEnv cache_env_{"KOVRA_CACHE_DIR", platform::path_to_utf8(cache_)};
  // The whole checks of shipped images run when a test lets them, and never
  // after it: a check left running would read a file the next step rewrites,
  // and note what it finds in a later test.
  testing::HeldThreads held_;
};

TEST_F(TableFiles, LoadMergesExtrasThroughTheCache) {
  Path main = dir_ / "wubi86.tsv", user = dir_ / "models" / "user.tsv";
  testing::put_file(main, "a\t工\t5\naa\t式\t3\n");
  testing::put_file(user, "a\t戈\t5\n");
  Path extras[] = {user, dir_ / "models" / "missing.tsv"};
  auto t = CodeTable::load(main, extras, 4);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->image().is_mapped());
  // Equal code and weight: the main table's row first.
  EXPECT_EQ(texts(t->lookup_exact("a", 5)), (std::vector<std::string>{"工", "戈"}));
  auto files = cache_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].starts_with("wubi86-"));

  // Unchanged sources: same file, no build (a build would rewrite the file;
  // here the cached copy is marked by a different row to tell).
  t.reset();
  std::string marked = CodeTable::build_image(parse_text_table("z\t标\t1\n"), 4);
  testing::put_file(cache_ / files[0], marked);
  auto again = CodeTable::load(main, extras, 4);
  ASSERT_TRUE(again);
  EXPECT_EQ(texts(again->lookup_exact("z", 5)), std::vector<std::string>{"标"});
  again.reset();

  // Touching a source gives a new file and prunes the old one.
  testing::put_file(user, "a\t戈\t5\nb\t子\t1\n");
  auto touched = CodeTable::load(main, extras, 4);
  ASSERT_TRUE(touched);
  EXPECT_TRUE(touched->has_prefix("b"));
  touched.reset();
  auto now = cache_files();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now, files);

  // Another maximum is another kind: each load removes the other's file.
  auto wide = CodeTable::load(main, extras, 24);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->max_code_len(), 24u);
  auto wide_files = cache_files();
  ASSERT_EQ(wide_files.size(), 1u);
  EXPECT_NE(wide_files, now);
}

TEST_F(TableFiles, CacheFileDamagedAfterItWasWrittenIsFoundAndBuiltAgain) {
  Path main = dir_ / "wubi86.tsv";
  std::string text;
  for (char a = 'a'; a <= 'z'; ++a)
    for (char b = 'a'; b <= 'z'; ++b)
      for (char c = 'a'; c <= 'z'; ++c) text += std::string{a, b, c} + "\t工\t1\n";
  testing::put_file(main, text);
  ASSERT_TRUE(CodeTable::load(main, {}, 4));
  auto files = cache_files();
  ASSERT_EQ(files.size(), 1u);
  const Path cached = cache_ / files[0];
  const std::string good = *platform::read_file(cached);
  const auto* p = reinterpret_cast<const std::uint8_t*>(good.data());
  const std::uint32_t rec = read_u32(p + 16), str = read_u32(p + 24);

  // Cut short: the header no longer matches, and the open builds again.
  testing::put_file(cached, good.substr(0, good.size() - 7));
  auto rebuilt = CodeTable::load(main, {}, 4);
  ASSERT_TRUE(rebuilt);
  EXPECT_TRUE(rebuilt->has_prefix("zz"));
  EXPECT_EQ(*platform::read_file(cached), good);
  rebuilt.reset();

  // Damaged inside, in place: a string offset of a late row points past the
  // strings and a code byte of the first row is no letter.
  std::string bad = good;
  const std::uint32_t late = 3 * 1024 + 1;
  for (int k = 0; k < 4; ++k) bad[rec + 12 * late + k] = char(0xff);
  bad[str + read_u32(p + rec)] = 'A';
  testing::put_file(cached, bad);
  auto t = CodeTable::load(main, {}, 4);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->cache_file(), cached);
  EXPECT_FALSE(t->has_prefix("aa"));  // the damaged first block
  EXPECT_TRUE(t->damaged());
  EXPECT_TRUE(t->lookup_exact("zzz", 5).empty());
  EXPECT_FALSE(sound_after_reading_all(*t));
  std::vector<TableEntry> all;
  t->all_entries(all);  // every row read: no read leaves the image
  // The damaged file goes, and the next open builds it again.
  EXPECT_TRUE(t->forget_if_damaged());
  t.reset();  // Windows completes the deletion of a mapped file once it is unmapped
  EXPECT_FALSE(platform::file_meta(cached));
  auto again = CodeTable::load(main, {}, 4);
  ASSERT_TRUE(again);
  EXPECT_EQ(texts(again->lookup_exact("aab", 5)), std::vector<std::string>{"工"});
  EXPECT_FALSE(again->damaged());
  EXPECT_FALSE(again->forget_if_damaged());
  EXPECT_EQ(*platform::read_file(cached), good);
}

TEST_F(TableFiles, RowsChangedInPlaceAfterTheirCheckStillReadInside) {
  Path main = dir_ / "wubi86.tsv";
  testing::put_file(main, "a\t工\t5\nab\t式\t3\nb\t了\t1\n");
  auto t = CodeTable::load(main, {}, 4);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->image().is_mapped());
  ASSERT_TRUE(sound_after_reading_all(*t));
  const Path cached = *t->cache_file();
  std::vector<std::string> codes_before, texts_before;
  for (std::uint32_t i = 0; i < t->size(); ++i) {
    codes_before.emplace_back(t->code_of(i));
    texts_before.emplace_back(t->text_of(i));
  }
  std::string changed = *platform::read_file(cached);
  const auto* p = reinterpret_cast<const std::uint8_t*>(changed.data());
  const std::uint32_t n = read_u32(p + 8), rec = read_u32(p + 16), idx = read_u32(p + 20);
  for (std::uint32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 4; ++k) changed[rec + 12 * i + k] = char(0xf0);
    for (int k = 0; k < 4; ++k) changed[idx + 4 * i + k] = char(0x7f);
  }
  // Windows refuses to rewrite a mapped file; where the map shows the new
  // bytes, the rows read as empty, never outside the map.
  if (platform::write_file(cached, changed)) GTEST_SKIP() << "a mapped file cannot be written here";
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::string_view code = t->code_of(i), text = t->text_of(i);
    EXPECT_TRUE(code.empty() || code == codes_before[i]);
    EXPECT_TRUE(text.empty() || text == texts_before[i]);
    EXPECT_LT(t->row_at_text_position(i), n);
  }
  (void)t->lookup_exact("a", 5);
  (void)t->full_code("工");
}

TEST_F(TableFiles, PrebuiltBinAndFailures) {
  Path txt = dir_ / "wubi86.tsv", bin = dir_ / "wubi86.bin";
  testing::put_file(txt, "a\t工\t5\nb\t了\t0\n");
  auto n = table_file_from_text(txt, bin, 4);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 1u);
  // The text table's neighbour ".bin" serves while the text is what it was
  // built from; an edit of the text is seen (the image refused, the text
  // packed into the cache).
  auto t = CodeTable::load(txt, {}, 4);
  ASSERT_TRUE(t);
  EXPECT_EQ(texts(t->lookup_exact("a", 5)), std::vector<std::string>{"工"});
  EXPECT_TRUE(cache_files().empty());
  testing::put_file(txt, "a\t甲\t5\n");
  auto edited = CodeTable::load(txt, {}, 4);
  ASSERT_TRUE(edited);
  EXPECT_EQ(texts(edited->lookup_exact("a", 5)), std::vector<std::string>{"甲"});
  EXPECT_EQ(cache_files().size(), 1u);
  // A ".bin" for another maximum: none when named, skipped beside a text table.
  EXPECT_FALSE(CodeTable::load(bin, {}, 24));
  auto t24 = CodeTable::load(txt, {}, 24);
  ASSERT_TRUE(t24);
  EXPECT_EQ(texts(t24->lookup_exact("a", 5)), std::vector<std::string>{"甲"});
  // A ".bin" main table stands alone once its text is gone, and with an
  // extra text table is merged through the cache.
  ASSERT_FALSE(platform::remove_file(txt));
  Path user = dir_ / "models" / "user.tsv";
  testing::put_file(user, "a\t戈\t9\n");
  Path extras[] = {user};
  auto merged = CodeTable::load(bin, extras, 4);
  ASSERT_TRUE(merged);
  EXPECT_EQ(texts(merged->lookup_exact("a", 5)), (std::vector<std::string>{"戈", "工"}));
  merged.reset();
  edited.reset();
  t24.reset();
  t.reset();        // Windows cannot overwrite a mapped file
  held_.release();  // nor may a whole check still be reading it

  testing::put_file(bin, "TXTB garbage");
  EXPECT_FALSE(CodeTable::load(bin, {}, 4));
  EXPECT_FALSE(CodeTable::load(dir_ / "none.tsv", {}, 4));
  Path empty = dir_ / "empty.tsv", bad = dir_ / "bad.tsv", zero = dir_ / "zero.tsv";
  testing::put_file(empty, "# only a comment\n");
  testing::put_file(bad, "a\t\xff\t5\n");
  testing::put_file(zero, "a\t工\t0\n");
  EXPECT_FALSE(CodeTable::load(empty, {}, 4));  // no row parses
  EXPECT_FALSE(CodeTable::load(bad, {}, 4));    // not UTF-8
  auto zt = CodeTable::load(zero, {}, 4);       // rows that all drop: an empty table
  ASSERT_TRUE(zt);
  EXPECT_EQ(zt->size(), 0u);
  EXPECT_FALSE(table_file_from_text(dir_ / "none.tsv", dir_ / "none.bin", 4));
}

TEST_F(TableFiles, DamagedCacheIsRebuilt) {
  Path txt = dir_ / "pinyin.tsv";
  testing::put_file(txt, "ni\t你\t9\nnihao\t你好\t5\n");
  ASSERT_TRUE(CodeTable::load(txt, {}, 24));
  auto files = cache_files();
  ASSERT_EQ(files.size(), 1u);
  std::string img = *platform::read_file(cache_ / files[0]);
  for (std::size_t cut : {std::size_t(0), std::size_t(20), img.size() - 1}) {
    testing::put_file(cache_ / files[0], img.substr(0, cut));
    auto t = CodeTable::load(txt, {}, 24);
    ASSERT_TRUE(t) << cut;
    EXPECT_EQ(codes(t->lookup_prefix("ni", 5, true)), (std::vector<std::string>{"ni", "nihao"}));
    t.reset();
    EXPECT_EQ(platform::read_file(cache_ / files[0]), img) << cut;
  }
  // Caching off: built in memory each time.
  platform::env_set("KOVRA_CACHE_DIR", "off");
  auto mem = CodeTable::load(txt, {}, 24);
  ASSERT_TRUE(mem);
  EXPECT_FALSE(mem->image().is_mapped());
}

// A shipped table whose text was changed after it was built, its structure
// intact: never taken, whatever it would answer.
TEST_F(TableFiles, ShippedTableWithChangedTextIsRefused) {
  const Path txt = dir_ / "wubi86.tsv", bin = dir_ / "wubi86.bin";
  testing::put_file(txt, "wq\t你\t10\nwq\t人\t5\n");
  ASSERT_TRUE(table_file_from_text(txt, bin, 4));
  const std::string good = *platform::read_file(bin);
  const std::size_t at = good.find("wq\xE4\xBD\xA0");  // 你
  ASSERT_NE(at, std::string::npos);
  for (const std::string_view swapped : {std::string_view("\xE4\xBD\xA1"), std::string_view("\xFF\xFF\xFF")}) {
    std::string bad = good;
    bad.replace(at + 2, 3, swapped);  // 佡, then bytes that are not UTF-8
    testing::put_file(dir_ / "next", bad);
    ASSERT_FALSE(platform::replace_file(dir_ / "next", bin));
    auto t = CodeTable::load(txt, {}, 4);
    ASSERT_TRUE(t);
    EXPECT_EQ(texts(t->lookup_exact("wq", 5)), (std::vector<std::string>{"你", "人"}));
    EXPECT_FALSE(t->cache_file() == std::nullopt) << "packed from the text";
  }
  const std::vector<std::string> notes = packed_take_notes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("(its bytes changed)"), std::string::npos) << notes[0];
}

// A shipped table taken on its remembered verdict is opened on its header, as
// a cache file is: damage in a block that the open did not read (the file
// changed in place, its length and time kept) is found at that block's first
// read. The table answers nothing then, never a wrong row; forgetting the
// damage deletes the verdict, never the image, and the next open checks the
// image whole, refuses it and packs the text.
TEST_F(TableFiles, DamageInABlockTheOpenDoesNotReadIsFoundAtItsFirstRead) {
  const Path txt = dir_ / "wubi86.tsv", bin = dir_ / "wubi86.bin";
  std::string rows;
  for (char a = 'a'; a <= 'z'; ++a)
    for (char b = 'a'; b <= 'z'; ++b)
      for (char c = 'a'; c <= 'z'; ++c) rows += std::string{a, b, c} + "\t工\t1\n";
  testing::put_file(txt, rows);
  ASSERT_TRUE(table_file_from_text(txt, bin, 4));
  {
    // Taken on its stamp; its whole check, held here, then settles the verdict.
    testing::HeldThreads held;
    auto first = CodeTable::load(txt, {}, 4);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 26u * 26 * 26);
    EXPECT_EQ(held.held(), platform::file_work_on_workers() ? 1u : 0u);
  }
  // The last row's code gets a byte no code has.
  const std::string image = *platform::read_file(bin);
  const auto* p = reinterpret_cast<const std::uint8_t*>(image.data());
  const std::uint32_t last = read_u32(p + 8) - 1;
  testing::rewrite_in_place(bin, read_u32(p + 24) + read_u32(p + read_u32(p + 16) + 12 * std::size_t(last)), "A");

  auto t = CodeTable::load(txt, {}, 4);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->image().is_mapped());
  EXPECT_FALSE(t->damaged());
  EXPECT_EQ(texts(t->lookup_exact("aab", 5)), std::vector<std::string>{"工"});
  EXPECT_TRUE(t->lookup_exact("zzz", 5).empty());
  EXPECT_TRUE(t->damaged());
  EXPECT_TRUE(t->lookup_exact("aab", 5).empty());
  EXPECT_TRUE(t->forget_if_damaged());
  EXPECT_TRUE(platform::file_meta(bin));
  t.reset();

  auto again = CodeTable::load(txt, {}, 4);
  ASSERT_TRUE(again);
  EXPECT_EQ(texts(again->lookup_exact("zzz", 5)), std::vector<std::string>{"工"});
  EXPECT_TRUE(again->cache_file());
  EXPECT_FALSE(again->damaged());
  const std::vector<std::string> notes = packed_take_notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("(its bytes changed)"), std::string::npos) << notes[0];
}

}  // namespace
}  // namespace kovra
