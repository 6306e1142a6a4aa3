/*
 * Checks the update state: its version ordering, its exact JSON text and round trip, a parser that
 * accepts missing or extra fields but refuses damaged ones, error messages that give a line and
 * column, saving to and loading from a folder, and the filtering of release-note lines.
 */
#include "desktop/update_state.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/scratch.h"

namespace kovra::desktop {
namespace {

namespace fs = std::filesystem;

TEST(UpdateState, VersionOrder) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  } cases[] = {
      {"0.3.21", "0.3.20", true},
      {"0.3.20.1", "0.3.20", true},
      {"0.3.20", "0.3.20", false},
      {"0.10", "0.9", true},
      {"0.9", "0.10", false},
      {"0.3.20-rc", "0.3.20", false},
      {"release-1.2-build3", "1.2.2", true},
      {"v1", "", true},
      {"", "", false},
      {"1.99999999999999999999999.0", "1.0", false},
  };
  // The message names both sides of any failing case. For example, "0.3.20-rc" is not newer than
  // "0.3.20", and an overflowing component makes "1.9…9.0" not newer than "1.0".
  for (const auto& c : cases) EXPECT_EQ(version_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(UpdateState, ExactBytes) {
  UpdateState none;
  // With no release, `latest` is written as null and `checkedAt` as 0.0.
  EXPECT_EQ(update_state_text(none), "{\n  \"latest\": null,\n  \"checkedAt\": 0.0\n}");
  UpdateState s;
  // The notes hold a newline and quotes, which must appear escaped in the text.
  s.latest = Release{"0.3.21", std::nullopt, "https://x/y.exe", "ab12", 1024, "## 新\n- 修复\"引号\""};
  s.checked_at = 1733000000.5;
  EXPECT_EQ(
      update_state_text(s),
      "{\n  \"latest\": {\n    \"version\": \"0.3.21\",\n    \"build\": null,\n    \"url\": \"https://x/y.exe\",\n"
      "    \"sha256\": \"ab12\",\n    \"size\": 1024,\n    \"notes\": \"## 新\\n- 修复\\\"引号\\\"\"\n  },\n"
      "  \"checkedAt\": 1733000000.5\n}");
  // A non-null build is set before the round trip, so both build cases are covered.
  s.latest->build = 7;
  auto back = update_state_parse(update_state_text(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
}

TEST(UpdateState, LenientTowardsAbsenceStrictTowardsDamage) {
  auto empty = update_state_parse("{}");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->latest);
  EXPECT_EQ(empty->checked_at, 0);

  // Unknown fields are ignored, and a missing build, size or notes becomes null, 0 or empty.
  auto bare = update_state_parse(R"({"latest":{"version":"1","url":"u","sha256":"s","future":[1,{}]},"x":1} )");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare->latest, (Release{"1", std::nullopt, "u", "s", 0, ""}));

  // Each text is refused: a missing sha256, a repeated key, wrong types, a negative, fractional or
  // exponent size or build, trailing text, a non-object, or nothing at all.
  for (const char* bad : {
           R"({"latest":{"version":"1","url":"u"},"checkedAt":5})",
           R"({"checkedAt":1,"checkedAt":2})",
           R"({"checkedAt":"1"})",
           R"({"latest":{"version":"1","url":"u","sha256":"s","size":-1}})",
           R"({"latest":{"version":"1","url":"u","sha256":"s","size":1.5}})",
           R"({"latest":{"version":"1","url":"u","sha256":"s","build":1e3}})",
           R"({"latest":{"version":1,"url":"u","sha256":"s"}})",
           R"({"latest":[]})",
           R"({} x)",
           R"([])",
           "",
       })
    EXPECT_FALSE(update_state_parse(bad)) << bad;
}

TEST(UpdateState, AReleaseRecordSaysWhereItIsWrongInTheWholeText) {
  const std::string text = "{\"latest\":\n {\"version\":\"1\",\"url\":\"u\",\"sha256\":\"s\",\"size\":\"9\"}}";
  auto doc = json::parse(text);
  ASSERT_TRUE(doc);
  const json::Value* latest = doc->find("latest");
  ASSERT_TRUE(latest);
  auto r = release_from_json(*latest, text);
  ASSERT_FALSE(r);
  // The position is counted in the whole text, so the size value on the second line is reported
  // there.
  EXPECT_EQ(r.error().message, "invalid type: string \"9\", expected u64 at line 2 column 49");
  auto missing = release_from_json(*json::parse(R"({"version":"1","url":"u"})"), R"({"version":"1","url":"u"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `sha256` at line 1 column 25");
}

TEST(UpdateState, SaveAndLoad) {
  testing::ScratchFolder scratch("update");
  const fs::path& dir = scratch.path();
  EXPECT_FALSE(update_state_load(dir));
  UpdateState s;
  s.latest = Release{"0.3.21", 12, "u", "s", 5, "n"};
  s.checked_at = 100.25;
  ASSERT_TRUE(update_state_save(s, dir));
  // Saving a second time replaces the first file.
  ASSERT_TRUE(update_state_save(s, dir));
  EXPECT_EQ(update_state_load(dir), s);
  int files = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1) << "no temporary file is left behind";
  // Only a version strictly newer than the given one is returned, and a state with no release
  // returns none.
  EXPECT_EQ(s.newer_release("0.3.20"), s.latest);
  EXPECT_FALSE(s.newer_release("0.3.21"));
  EXPECT_FALSE(UpdateState{}.newer_release("0"));
  // A save into a missing folder fails and says so.
  EXPECT_FALSE(update_state_save(s, dir / "missing"));
}

TEST(UpdateState, ReleaseNotesLines) {
  // Headings, blank lines, bold lines and SHA-256 lines in either case are dropped. The list item
  // is kept with its outer spaces trimmed.
  EXPECT_EQ(
      release_notes_lines("## 0.3.21\r\nSHA-256: abcd\n**安装**\n  - 修复候选框  \n\n**沿用之前版本** x\nsha-256 y\n"),
      std::vector<std::string>{"- 修复候选框"});
  EXPECT_EQ(release_notes_lines("a\nb"), (std::vector<std::string>{"a", "b"}));
  // Kept, unlike "## 0.3.21" in the notes above.
  EXPECT_TRUE(release_note_line_kept("##x"));
  EXPECT_FALSE(release_note_line_kept(""));
}

}  // namespace
}  // namespace kovra::desktop
