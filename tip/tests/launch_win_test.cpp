/*
 * Starts a helper child program that sits beside the test module, through launch_detached. It
 * checks that the child starts by absolute path in the given working folder and receives every
 * argument intact: spaces, embedded quotes, non-ASCII text and an empty string. It also checks
 * that a bare program name or a missing file is refused with an error.
 */
#include "launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/hang_guard.h"
#include "testing/scratch.h"

namespace kovra::tip {
namespace {

TEST(LaunchDetached, StartsByAbsolutePathInTheGivenFolderWithQuotedArguments) {
  auto dir = platform::module_dir();
  ASSERT_TRUE(dir);
  testing::ScratchFolder work("launch");
  const platform::Path out = work / "seen.txt";
  // The first argument tells the child where to write and is not echoed back; the rest are the
  // ones that need quoting.
  const std::vector<std::string> args{platform::path_to_utf8(out), "two words", "say \"hi\"", "中文", ""};
  auto pid = launch_detached(*dir / "tip_test_child.exe", args, work.path());
  ASSERT_TRUE(pid) << pid.error().message;
  EXPECT_NE(*pid, 0u);
  std::optional<std::string> seen;
  // The child writes the file whole under another name and renames it.
  testing::wait_until([&] { return (seen = platform::read_file(out)).has_value(); }, std::chrono::milliseconds(50));
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, "cwd=" + platform::path_to_utf8(work.path()) + "\narg=two words\narg=say \"hi\"\narg=中文\narg=\n");
}

TEST(LaunchDetached, RefusesBareNamesAndMissingPrograms) {
  auto bare = launch_detached("tip_test_child.exe", {}, platform::Path());
  ASSERT_FALSE(bare);
  // A bare name is refused by message, before any process is tried.
  EXPECT_NE(bare.error().message.find("not an absolute path"), std::string::npos);
  testing::ScratchFolder work("launch-missing");
  auto missing = launch_detached(work / "none.exe", {}, work.path());
  ASSERT_FALSE(missing);
  // A missing file fails with a system error code set.
  EXPECT_TRUE(missing.error().code);
}

}  // namespace
}  // namespace kovra::tip
