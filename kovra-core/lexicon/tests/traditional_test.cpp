#include "kovra/lexicon/traditional.h"

#include <gtest/gtest.h>

#include <atomic>

#include "kovra/base/bytes.h"
#include "testing/scratch.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using platform::Path;

TraditionalConverter converter(std::string_view chars, std::string_view phrases) {
  auto c = TraditionalConverter::from_image(PackedImage::from_owned(TraditionalConverter::build_image(chars, phrases)));
  EXPECT_TRUE(c);
  return *c;
}

TEST(Traditional, LongestPhraseThenCharacter) {
  auto c = converter("发\t發 髮\n头\t頭\n干\t幹\t乾\n", "头发\t頭髮\n头发\t頭髮X\n发展中\t發展中\n发\t髮\n");
  EXPECT_EQ(c.longest_phrase(), 3u);
  EXPECT_EQ(c.convert("头发"), "頭髮X");  // the later line wins
  EXPECT_EQ(c.convert("发"), "發");       // first variant; one-character phrases unused
  EXPECT_EQ(c.convert("头头发干"), "頭頭髮X幹");
  EXPECT_EQ(c.convert("发展中国"), "發展中国");
  EXPECT_EQ(c.convert("a头b"), "a頭b");
  EXPECT_EQ(c.convert(""), "");
}

TEST(Traditional, DictionaryLines) {
  // A two-character key in the characters file is ignored; the phrases file
  // uses it. Values starting with a space, empty keys and lines without a TAB
  // are skipped; CR before LF is dropped.
  auto c = converter("头发\tX\n干\t 幹\n\t乾\n无tab\r\n里\t裏\r\n", "头发\t頭髮\r\n");
  EXPECT_EQ(c.convert("头发"), "頭髮");
  EXPECT_EQ(c.convert("干里"), "干裏");
  // ASCII keys never apply to text without a convertible character.
  auto ascii = converter("a\tb\n", "ab\tcd\n");
  EXPECT_EQ(ascii.convert("ab"), "ab");
  EXPECT_EQ(ascii.convert("ab头"), "cd头");
}

TEST(Traditional, InvalidValuesCountAsAbsent) {
  auto c = converter("发\t\xff\n头\t頭\n", "头发\t\xfe\n");
  EXPECT_EQ(c.convert("头发"), "頭发");
}

TEST(Traditional, EmptyImageIs48Bytes) {
  std::string img = TraditionalConverter::build_image("", "");
  EXPECT_EQ(img.size(), 48u);
  auto maps = TraditionalConverter::check_image(img);
  ASSERT_TRUE(maps);
  EXPECT_EQ(maps->characters.count, 0u);
  auto c = converter("", "");
  EXPECT_EQ(c.longest_phrase(), 1u);
  EXPECT_EQ(c.convert("头发"), "头发");
}

TEST(Traditional, RefusesDamage) {
  std::string good = TraditionalConverter::build_image("发\t發\n", "头发\t頭髮\n");
  ASSERT_TRUE(TraditionalConverter::check_image(good));
  auto with = [&](std::size_t at, std::uint32_t v) {
    std::string b = good;
    std::string le;
    packed_write_u32(le, v);
    b.replace(at, 4, le);
    return b;
  };
  const std::pair<const char*, std::string> bad[] = {
      {"short", good.substr(0, 23)},
      {"magic", with(0, 0)},
      {"version", with(4, 2)},
      {"character map before header", with(12, 20)},
      {"phrase map past end", with(16, std::uint32_t(good.size() + 1))},
      {"phrase map before characters", with(16, 23)},
      {"total length", with(20, 7)},
      {"truncated", good.substr(0, good.size() - 1)},
      {"character count", with(24, 1000)},
  };
  for (const auto& [what, bytes] : bad) {
    EXPECT_FALSE(TraditionalConverter::check_image(bytes)) << what;
  }
}

class TraditionalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "a");
    fs::create_directories(dir_ / "b");
  }
  std::vector<std::string> cache_files() const { return testing::file_names(cache_); }
  testing::ScratchFolder scratch_{"trad"};
  Path dir_ = scratch_.path();
  Path cache_ = dir_ / "cache";
  testing::ScopedEnv cache_env_{"KOVRA_CACHE_DIR", platform::path_to_utf8(cache_)};
};

TEST_F(TraditionalFiles, OpenTakesTheFirstFolderWithCharacters) {
  Path folders[] = {dir_ / "none", dir_ / "a", dir_ / "b"};
  EXPECT_FALSE(TraditionalConverter::open(folders));
  testing::put_file(dir_ / "b" / "opencc-st-characters.txt", "发\t發\n");
  testing::put_file(dir_ / "b" / "opencc-st-phrases.txt", "头发\t頭髮\n");
  testing::put_file(dir_ / "a" / "opencc-st-characters.txt", "发\t髮\n");  // no phrases file
  auto c = TraditionalConverter::open(folders);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->image().is_mapped());
  EXPECT_EQ(c->convert("头发"), "头髮");
  auto files = cache_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].starts_with("opencc-st-characters-"));

  // Creating the phrases file changes the key: a new file, the old one pruned
  // (Windows keeps it while the first converter still maps it).
  testing::put_file(dir_ / "a" / "opencc-st-phrases.txt", "头发\t頭髮\n");
  auto c2 = TraditionalConverter::open(folders);
  ASSERT_TRUE(c2);
  EXPECT_EQ(c2->convert("头发"), "頭髮");
  EXPECT_EQ(c->convert("头发"), "头髮");  // the first image is still held
  c.reset();
  c2.reset();
  testing::put_file(dir_ / "a" / "opencc-st-phrases.txt", "头发\t頭髮\n发\t髮\n");
  ASSERT_TRUE(TraditionalConverter::open(folders));
  auto now = cache_files();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now, files);

  // A damaged cache file is rebuilt; caching off builds in memory.
  testing::put_file(cache_ / now[0], "TXTR");
  auto c3 = TraditionalConverter::open(folders);
  ASSERT_TRUE(c3);
  EXPECT_EQ(c3->convert("头发"), "頭髮");
  platform::env_set("KOVRA_CACHE_DIR", "off");
  auto mem = TraditionalConverter::open(folders);
  ASSERT_TRUE(mem);
  EXPECT_FALSE(mem->image().is_mapped());
  EXPECT_EQ(mem->convert("头发"), "頭髮");
}

}  // namespace
}  // namespace kovra
