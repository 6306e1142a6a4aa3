#include "kovra/engine/prebuilt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/engine/engine.h"
#include "kovra/lexicon/english.h"
#include "kovra/lexicon/gloss.h"
#include "kovra/lexicon/traditional.h"
#include "kovra/pinyin/pinyin_lm.h"
#include "testing/pinyin_fixture.h"
#include "testing/scratch.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

// A models folder as the data build leaves it, and a first start on it with
// an empty cache folder: every image is mapped from beside its source, and
// nothing is packed or written.
TEST(PrebuiltImages, FirstStartMapsWhatTheModelsShip) {
  testing::ScratchInstall install{"prebuilt"};
  const fs::path models = install.models();
  testing::put_file(models / "wubi86.tsv", "wqiy\t你\t10\nwqvb\t你好\t10\n");
  testing::put_file(models / "pinyin-lm.bin", testing::fixture_image());
  testing::put_file(models / "english.txt", "hello\nhelp\n");
  testing::put_file(models / "gloss.tsv", "你好\thello\t\t1\n");
  testing::put_file(models / "opencc-st-characters.txt", "发\t發\n");
  testing::put_file(models / "opencc-st-phrases.txt", "头发\t頭髮\n");

  auto made = write_prebuilt_images(models);
  ASSERT_TRUE(made) << made.error().message;
  std::vector<std::string> names;
  for (const PrebuiltImage& m : *made) {
    names.push_back(platform::path_to_utf8(m.path.filename()));
    EXPECT_TRUE(m.written);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"wubi86.bin", "pinyin-lm-sets.bin", "pinyin.bin", "english.bin",
                                             "gloss.bin", "opencc-st-characters.bin"}));
  // A second run finds every file holding its bytes already.
  const fs::file_time_type stamp = fs::last_write_time(models / "gloss.bin");
  auto again = write_prebuilt_images(models);
  ASSERT_TRUE(again);
  for (const PrebuiltImage& m : *again) EXPECT_FALSE(m.written) << platform::path_to_utf8(m.path);
  EXPECT_EQ(fs::last_write_time(models / "gloss.bin"), stamp);

  const std::vector<fs::path> dirs{models};
  {
    Engine e = Engine::create(dirs, install.user());
    ASSERT_TRUE(e.wubi && e.pinyin);
    EXPECT_TRUE(e.wubi->image().is_mapped());
    EXPECT_FALSE(e.wubi->cache_file());
    EXPECT_EQ(e.wubi->full_code("你好"), "wqvb");
    EXPECT_FALSE(e.pinyin->lookup_exact("nihao", 5).empty());
    auto lm = PinyinLm::open(models / "pinyin-lm.bin");
    ASSERT_TRUE(lm);
    auto english = EnglishList::open(models / "english.txt");
    ASSERT_TRUE(english);
    EXPECT_EQ(english->complete("hel", 5).size(), 2u);
    auto gloss = GlossTable::open(models / "gloss.tsv");
    ASSERT_TRUE(gloss);
    EXPECT_TRUE(gloss->image().is_mapped());
    EXPECT_TRUE(gloss->has_index());
    EXPECT_EQ(gloss->lookup("你好")->english, "hello");
    auto traditional = TraditionalConverter::open(dirs);
    ASSERT_TRUE(traditional);
    EXPECT_EQ(traditional->convert("头发"), "頭髮");
    // Nothing packed: the cache folder holds the verdicts on the images.
    for (const std::string& name : testing::file_names(install.cache()))
      EXPECT_TRUE(name.starts_with("shipped-") && name.ends_with(".verdict")) << name;
  }

  // A row added to the text table beside its image is seen: the image no
  // longer matches its source and the text is packed into the cache.
  testing::put_file(models / "wubi86.tsv", "wqiy\t你\t10\nwqvb\t你好\t10\nwqvb\t倪浩\t999999\n");
  {
    Engine edited = Engine::create(dirs, install.user());
    ASSERT_TRUE(edited.wubi);
    ASSERT_FALSE(edited.wubi->lookup_exact("wqvb", 5).empty());
    EXPECT_EQ(edited.wubi->lookup_exact("wqvb", 5)[0].text, "倪浩");
    EXPECT_TRUE(edited.wubi->cache_file());
  }

  // An image that fails its check is passed over: the source serves. (Each
  // is replaced, not rewritten in place: a worker of the engine above may
  // still read the file it mapped.)
  for (const char* name : {"wubi86.bin", "gloss.bin"}) {
    testing::put_file(install.path() / "damaged", "not an image");
    ASSERT_FALSE(platform::replace_file(install.path() / "damaged", models / name));
  }
  Engine from_text = Engine::create(dirs, install.user());
  ASSERT_TRUE(from_text.wubi);
  EXPECT_EQ(from_text.wubi->full_code("你好"), "wqvb");
  EXPECT_EQ(GlossTable::load(models / "gloss.tsv")->lookup("你好")->english, "hello");
}

TEST(PrebuiltImages, UnreadableSourceIsAnError) {
  testing::ScratchFolder dir{"prebuilt"};
  EXPECT_TRUE(write_prebuilt_images(dir.path()));  // nothing there, nothing made
  dir.file("gloss.tsv", "\xFF\tx\t\t1\n");
  auto made = write_prebuilt_images(dir.path());
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().message.find("gloss.tsv"), std::string::npos);
  EXPECT_FALSE(platform::file_meta(dir.path() / "gloss.bin"));
}

}  // namespace
}  // namespace kovra
