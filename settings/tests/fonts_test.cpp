/*
 * Checks plan_fonts against scratch font folders. It covers which files become named font data,
 * and the fallback order of the proportional, monospace and bold lists. It also checks that an
 * empty file or a directory under a font's name is passed over, and that the fonts folder follows
 * WINDIR, falling back to C:\Windows.
 */
#include "settings/fonts.h"

#include <gtest/gtest.h>

#include "testing/scratch.h"

namespace kovra::settings {
namespace {

using testing::ScopedEnv;
using testing::ScratchFolder;

// Renders plan.data as "name=file " pairs, each with a trailing space, so an empty plan gives ""
// and every expected string ends in a space.
std::string names(const FontPlan& plan) {
  std::string s;
  for (const auto& d : plan.data) s += d.name + "=" + platform::path_to_utf8(d.path.filename()) + " ";
  return s;
}

// The comma goes in only once s is non-empty, so {"cjk","latin"} gives "cjk,latin" with no leading
// separator.
std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& n : v) s += (s.empty() ? "" : ",") + n;
  return s;
}

TEST(FontPlan, FirstUsableCandidateOfEachFontInFallbackOrder) {
  struct Case {
    std::vector<const char*> files;
    const char* data;
    const char* proportional;
    const char* monospace;
    const char* bold;
  } cases[] = {
      {{"msyh.ttc", "msyhbd.ttc", "segoeui.ttf", "simhei.ttf"},
       "cjk=msyh.ttc latin=segoeui.ttf cjk-bold=msyhbd.ttc ",
       "cjk,latin,default",
       "cjk,latin,default",
       "cjk-bold,cjk,latin,default"},
      {{"simsun.ttc", "simhei.ttf"},
       "cjk=simhei.ttf cjk-bold=simhei.ttf ",
       "cjk,default",
       "cjk,default",
       "cjk-bold,cjk,default"},
      {{"msyh.ttf", "segoeui.ttf"},
       "cjk=msyh.ttf latin=segoeui.ttf ",
       "cjk,latin,default",
       "cjk,latin,default",
       "cjk,latin,default"},
      {{"segoeui.ttf"}, "latin=segoeui.ttf ", "default,latin", "default,latin", "default,latin"},
      {{}, "", "default", "default", "default"},
  };
  for (const Case& c : cases) {
    ScratchFolder fonts("fonts");
    // The bytes are no real font: the expectations show that a present, non-empty file is enough
    // for the plan to pick it.
    for (const char* f : c.files) fonts.file(f, "font bytes");
    FontPlan plan = plan_fonts(fonts.path());
    EXPECT_EQ(names(plan), c.data);
    EXPECT_EQ(join(plan.proportional), c.proportional);
    EXPECT_EQ(join(plan.monospace), c.monospace);
    EXPECT_EQ(join(plan.bold), c.bold);
  }
}

TEST(FontPlan, UnusableCandidatesAreSkippedAndTheBytesAreMapped) {
  ScratchFolder fonts("fonts");
  // An empty file and a directory named msyh.ttf are both passed over, leaving simhei.ttf to fill
  // both cjk and cjk-bold.
  fonts.file("msyh.ttc", "");  // cannot be mapped
  std::filesystem::create_directories(fonts / "msyh.ttf");
  fonts.file("simhei.ttf", "hei");
  FontPlan plan = plan_fonts(fonts.path());
  ASSERT_EQ(names(plan), "cjk=simhei.ttf cjk-bold=simhei.ttf ");
  const FontData* cjk = plan.find("cjk");
  ASSERT_TRUE(cjk && cjk->bytes);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(cjk->bytes->data()), cjk->bytes->size()), "hei");
  // A plain .ttf is planned with face index 0.
  EXPECT_EQ(cjk->face, 0);
}

TEST(FontPlan, FontsFolderFollowsWindir) {
  ScratchFolder windows("windir");
  {
    ScopedEnv windir("WINDIR", platform::path_to_utf8(windows.path()));
    EXPECT_EQ(windows_fonts_folder(), windows.path() / "Fonts");
    // A Windows folder without Fonts: nothing is added and nothing fails.
    EXPECT_TRUE(plan_fonts(windows_fonts_folder()).data.empty());
  }
  // std::nullopt unsets WINDIR for the rest of the test; the default is compared as UTF-8 text so
  // separators match.
  ScopedEnv unset("WINDIR", std::nullopt);
  EXPECT_EQ(platform::path_to_utf8(windows_fonts_folder()),
            platform::path_to_utf8(platform::Path("C:\\Windows") / "Fonts"));
}

}  // namespace
}  // namespace kovra::settings
