#include "settings/self_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "testing/scratch.h"

namespace kovra::settings {
namespace {

// A data folder of the fixture: a small Wubi table (the characters of the
// run's words, and 中国 as a table word) and a user dictionary holding one
// word of the user's own, 你好.
struct SelfTestData {
  kovra::testing::ScratchFolder data{"self-test-data"};
  kovra::testing::ScratchFolder temp{"self-test-scratch"};
  std::shared_ptr<testing::FakeServer> server = std::make_shared<testing::FakeServer>();
  SelfTestData() {
    std::filesystem::copy(platform::path_from_utf8(TARNIX_SETTINGS_FIXTURES "/self_test"), data.path(),
                          std::filesystem::copy_options::recursive);
  }
  LibraryAccess access() const {
    return {server, data.path(), std::nullopt, [] { return 1760001000.0; }, {}};
  }
  std::string user_dict() const {
    auto text = platform::read_file(data.path() / "user_dict.tsv");
    return text ? *text : "";
  }
};

std::vector<std::string> lines_of(const std::string& report) {
  std::vector<std::string> out;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(LibrarySelfTest, WithoutAServerEverythingButTheListingPasses) {
  SelfTestData fixture;
  const std::string report = library_self_test(fixture.access(), fixture.temp.path());
  const std::vector<std::string> lines = lines_of(report);
  ASSERT_EQ(lines.size(), 9u) << report;
  ASSERT_TRUE(report.ends_with("\n"));
  EXPECT_EQ(lines[0], "FAIL server answers UserWords");
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with("PASS ")) << lines[i];
  EXPECT_EQ(lines[1], "PASS add 郑雨桐: 已添加「郑雨桐」，编码 ufsm");
  EXPECT_EQ(lines[3], R"(PASS read a GB18030 list: ["数据中台", "星澜系统", "中国"])");
  EXPECT_TRUE(lines[4].starts_with("PASS 已导入 2 个词：")) << lines[4];
  EXPECT_EQ(lines[5], R"(PASS discover: 2 files · ["临溪园区"])");
  EXPECT_EQ(lines[8], "PASS cleaned up 4 words");
  EXPECT_TRUE(std::filesystem::is_empty(fixture.temp.path())) << "the run's folder is gone";
  // The user's own word stays; the run's words are gone again.
  const std::string dict = fixture.user_dict();
  EXPECT_NE(dict.find("\t你好\t"), std::string::npos) << dict;
  for (const char* w : {"郑雨桐", "数据中台", "星澜系统", "临溪园区"}) EXPECT_EQ(dict.find(w), std::string::npos) << w;
}

TEST(LibrarySelfTest, AWordTheUserHadBeforeStays) {
  SelfTestData fixture;
  // 郑雨桐 is the user's own before the run.
  ASSERT_FALSE(platform::write_file(fixture.data.path() / "user_dict.tsv",
                                    fixture.user_dict() + "phrase\tufsm\t郑雨桐\t2\t1760000500\tmanual\n"));
  const std::string report = library_self_test(fixture.access(), fixture.temp.path());
  const std::vector<std::string> lines = lines_of(report);
  ASSERT_EQ(lines.size(), 9u) << report;
  EXPECT_EQ(lines[8], R"(PASS cleaned up 3 words · kept the user's own ["郑雨桐"])");
  const std::string dict = fixture.user_dict();
  EXPECT_NE(dict.find("\t郑雨桐\t"), std::string::npos) << dict;
  EXPECT_NE(dict.find("\t你好\t"), std::string::npos) << dict;
  EXPECT_EQ(dict.find("临溪园区"), std::string::npos);
}

// Someone else's folder with files, and a link to it planted where the run
// might write or clean up.
struct Victim {
  kovra::testing::ScratchFolder folder{"self-test-victim"};
  Victim() {
    folder.file("words.txt", "mine");
    folder.file("keep.txt", "keep");
  }
  bool plant(const platform::Path& link) {
    std::error_code ec;
    std::filesystem::create_directory_symlink(folder.path(), link, ec);
    return !ec;
  }
  bool intact() const {
    return platform::read_file(folder / "words.txt") == "mine" && platform::read_file(folder / "keep.txt") == "keep" &&
           !platform::file_meta(folder / "doc.txt");
  }
};

TEST(LibrarySelfTest, ALinkPlantedInTheTemporaryFolderIsNeverUsed) {
  SelfTestData fixture;
  Victim victim;
  const platform::Path link = fixture.temp / "tarnix-library-test";
  if (!victim.plant(link)) GTEST_SKIP() << "no symbolic links here";
  const std::vector<std::string> lines = lines_of(library_self_test(fixture.access(), fixture.temp.path()));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[3], R"(PASS read a GB18030 list: ["数据中台", "星澜系统", "中国"])");
  EXPECT_TRUE(victim.intact());
  const auto left = platform::list_dir(fixture.temp.path());
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, std::vector<platform::Path>{"tarnix-library-test"}) << "only the planted link stays";
  EXPECT_TRUE(platform::file_meta(link)->is_link);
}

TEST(LibrarySelfTest, TheCleanUpFollowsNoLinkFoundInTheRunsFolder) {
  SelfTestData fixture;
  Victim victim;
  // A link appears in the run's folder while it runs (the clock is asked by
  // every library operation).
  LibraryAccess access = fixture.access();
  bool planted = false, tried = false;
  access.now = [&] {
    const platform::Path temp = fixture.temp.path();
    for (const platform::Path& name : platform::list_dir(temp).value_or(std::vector<platform::Path>{})) {
      if (tried || !platform::file_meta(temp / name / "doc.txt")) continue;
      tried = true;
      planted = victim.plant(temp / name / "planted");
    }
    return 1760001000.0;
  };
  const std::vector<std::string> lines = lines_of(library_self_test(access, fixture.temp.path()));
  ASSERT_EQ(lines.size(), 9u);
  if (!planted) GTEST_SKIP() << "no symbolic links here";
  EXPECT_TRUE(victim.intact());
  // The run's own files are gone; the folder stays only because of the link.
  const auto left = platform::list_dir(fixture.temp.path());
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  const auto inside = platform::list_dir(fixture.temp.path() / left->front());
  EXPECT_EQ(inside, std::vector<platform::Path>{"planted"});
}

// The run reads and saves the user's own files: a dictionary saved with lone
// CR line ends, or holding a line that is not UTF-8, keeps the user's words.
TEST(LibrarySelfTest, TheUsersWordsSurviveOddLineEndsAndADamagedLine) {
  for (const char* damage : {"lone CR", "bad line"}) {
    SelfTestData fixture;
    std::string text = fixture.user_dict() + "phrase\tgdfb\t天地\t1\t1760000400\tmanual\n";
    if (std::string_view(damage) == "lone CR") {
      std::replace(text.begin(), text.end(), '\n', '\r');
    } else {
      text += "phrase\tabcd\t\xFF\xFE\t1\t1\tmanual\n";
    }
    ASSERT_FALSE(platform::write_file(fixture.data.path() / "user_dict.tsv", text));
    const std::string report = library_self_test(fixture.access(), fixture.temp.path());
    EXPECT_NE(report.find("PASS cleaned up 4 words"), std::string::npos) << damage << "\n" << report;
    const std::string dict = fixture.user_dict();
    EXPECT_NE(dict.find("\t你好\t"), std::string::npos) << damage << ": " << dict;
    EXPECT_NE(dict.find("\t天地\t"), std::string::npos) << damage << ": " << dict;
  }
}

}  // namespace
}  // namespace kovra::settings
