// "更多" through the real process start: the command line as Windows splits
// it, and a stand-in settings program (the one of the desktop test, copied
// under the settings program's name) that writes down the arguments it got.
#include <windows.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assistant/lookup.h"
#include "kovra/base/text.h"
#include "lookup_actions_win.h"
#include "testing/hang_guard.h"
#include "testing/scratch.h"

namespace kovra::server {
namespace {

// Words a selection can bring: options of the settings program, blanks,
// quotes and backslashes, a trailing backslash.
const std::vector<std::string> kWords = {
    "--library-test", "--read zh", "a \"b\" c\\ d\\\\\"e\\", "C:\\my dir\\", "继续 --screenshot x.png",
};

// Splits a command line with CommandLineToArgvW, the system's own parser, and turns each argument
// into UTF-8. If parsing fails the result is empty, so the comparison in the test fails instead of
// passing.
std::vector<std::string> split_like_windows(const std::string& line) {
  std::vector<std::string> out;
  int n = 0;
  const std::wstring wide = platform::widen(line);
  if (LPWSTR* argv = CommandLineToArgvW(wide.c_str(), &n)) {
    for (int i = 0; i < n; ++i) {
      std::wstring_view a(argv[i]);
      out.push_back(utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(a.data()), a.size())));
    }
    // The argument array is a single block from CommandLineToArgvW, freed with LocalFree.
    LocalFree(argv);
  }
  return out;
}

// Each word must come back as exactly one argument after "--dictionary" and "--query", with the
// program path first. The folder holds a blank and non-ASCII letters, so the path itself must
// survive quoting.
TEST(LookupMore, WindowsSplitsTheLineIntoTheThreeArguments) {
  const platform::Path folder = platform::path_from_utf8("C:\\Program Files\\Tarnix 输入法");
  for (const std::string& word : kWords) {
    const ProgramStart start = dictionary_start(folder, word);
    const std::vector<std::string> want{platform::path_to_utf8(start.program), "--dictionary", "--query", word};
    EXPECT_EQ(split_like_windows(start.command_line), want) << word;
  }
}

// GetModuleFileNameW with a null module gives this test executable's own path; the named file is
// looked up in the same folder.
std::filesystem::path beside_this_test(const wchar_t* name) {
  wchar_t buf[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return std::filesystem::path(std::wstring(buf, n)).parent_path() / name;
}

// The fake program is copied into a fresh scratch folder under the name dictionary_start builds
// its path from. Each word first removes the previous record, so an old file cannot satisfy the
// wait.
TEST(LookupMore, StartsTheSettingsProgramWithTheWord) {
  const std::filesystem::path fake = beside_this_test(L"server_fake_settings.exe");
  ASSERT_TRUE(std::filesystem::exists(fake)) << fake.string();
  kovra::testing::ScratchFolder app("lookup-more");
  std::filesystem::copy_file(fake, app.path() / "tarnix-settings.exe");
  const std::filesystem::path written = app.path() / "fake-settings.txt";
  for (const std::string& word : kWords) {
    std::filesystem::remove(written);
    ASSERT_EQ(start_program(dictionary_start(app.path(), word)), std::nullopt) << word;
    // The record quotes each argument, one per line, with a backslash before every quote and
    // backslash. For example, a"b is written as "a\"b".
    std::string quoted;
    for (char c : word) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    const std::string want = "\"--dictionary\"\n\"--query\"\n\"" + quoted + "\"\n";
    std::string got;
    // The started program writes on its own schedule, so the file is read again and compared
    // through testing::wait_until. got keeps the last read, so the check below shows what was
    // actually written.
    testing::wait_until(
        [&] {
          std::ifstream in(written, std::ios::binary);
          std::ostringstream text;
          text << in.rdbuf();
          got = text.str();
          return got == want;
        },
        std::chrono::milliseconds(50));
    EXPECT_EQ(got, want) << word;
  }
}

// The scratch folder has no settings program, so CreateProcessW fails. start_program returns the
// system's text for that failure, which must not be empty.
TEST(LookupMore, AProgramThatIsNotThereGivesTheSystemsReason) {
  kovra::testing::ScratchFolder app("lookup-more-missing");
  const auto error = start_program(dictionary_start(app.path(), "继续"));
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->empty());
}

}  // namespace
}  // namespace kovra::server
