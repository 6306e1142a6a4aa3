/*
 * Tests the crash report helpers. These shorten exception text and source locations, write report
 * files, and decide whether a fault address belongs to a module. The last test runs a child
 * process that fails in several ways and checks the record it leaves. Each child gets a scratch
 * folder as its LOCALAPPDATA, and its report is expected in the Tarnix folder below it.
 */
#include "desktop/crash.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kovra/base/json.h"
#include "testing/child.h"
#include "testing/scratch.h"

namespace kovra::desktop {
namespace {

namespace fs = std::filesystem;

TEST(Crash, ExceptionTextDropsQuotesAndNonAscii) {
  // Spans in backticks, double quotes or single quotes become one ellipsis, and an unclosed quote
  // cuts everything after it. Non-ASCII words vanish, and white space runs collapse and are
  // trimmed. The result stops at 120 characters, even mid-way, so 119 letters, a space and a
  // quoted word keep only the letters and the space.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"index out of range: the len is 3 but the index is 7", "index out of range: the len is 3 but the index is 7"},
      {"called `Option::unwrap()` on a `None` value", "called … on a … value"},
      {"failed to open \"C:\\Users\\张三\\x\": denied", "failed to open …: denied"},
      {"it's 'done'", "it…done"},
      {"mixed \"a 'b' c\" end", "mixed … end"},
      {"unclosed 'quote and more", "unclosed"},
      {"词语 word \n\t next   one ", "word next one"},
      {std::string(200, 'a'), std::string(120, 'a')},
      {std::string(119, 'a') + " 'x' tail", std::string(119, 'a') + " "},
  };
  for (const auto& c : cases) EXPECT_EQ(crash_exception_text(c.in), c.out) << c.in;
  // The ellipsis counts as one character of the 120.
  EXPECT_EQ(crash_exception_text(std::string(119, 'a') + "''"), std::string(119, 'a') + "…");
}

TEST(Crash, ShortLocation) {
  // When a src component has a parent, the location starts at that parent; otherwise the whole
  // path is kept. Backslashes become slashes, and line and column follow after colons.
  EXPECT_EQ(crash_short_location("C:\\b\\tip\\src\\service", 120, 9), "tip/src/service:120:9");
  EXPECT_EQ(crash_short_location("/home/u/.cargo/registry/pkg-1.0/src/lib.rs", 5, 1), "pkg-1.0/src/lib.rs:5:1");
  EXPECT_EQ(crash_short_location("C:\\b\\tip\\service.cpp", 1, 2), "C:/b/tip/service.cpp:1:2");
  EXPECT_EQ(crash_short_location("/src/x.cpp", 3, 4), "/src/x.cpp:3:4");
  EXPECT_EQ(crash_short_location("tip/src/a.cpp", 3, 4), "tip/src/a.cpp:3:4");
}

TEST(Crash, RecordNameAndContent) {
  testing::ScratchFolder dir("crash");
  // The file name joins the millisecond time and the process id. The JSON has sorted keys, one
  // frame made of module and location, and a UTC timestamp to the second.
  auto p =
      crash_write_report(dir / "Tarnix", "tarnix.dll", "0.3.20", "bad \"thing\" here", "tip/src/a:1:2", 1733000000123);
  ASSERT_TRUE(p) << p.error().message;
  std::string pid = std::to_string(platform::process_id());
  EXPECT_EQ(p->filename().string(), "crash-1733000000123-" + pid + ".json");
  EXPECT_EQ(platform::read_file(*p).value_or(""),
            "{\"exception\":\"bad … here\",\"frames\":[\"tarnix.dll: tip/src/a:1:2\"],\"kind\":\"panic\","
            "\"ts\":\"2024-11-30 20:53:20Z\",\"version\":\"0.3.20\"}");
  // A second failure in the same millisecond keeps the first record.
  auto q = crash_write_report(dir / "Tarnix", "tarnix.dll", "0.3.20", "again", "x:1:1", 1733000000123);
  ASSERT_TRUE(q);
  // A clash within the same millisecond gets a -2 suffix instead of overwriting.
  EXPECT_EQ(q->filename().string(), "crash-1733000000123-" + pid + "-2.json");
  EXPECT_TRUE(fs::exists(*p));
}

TEST(Crash, OnlyFaultsInItsOwnImageAreALibrarysToRecord) {
  // The module covers the half-open range from base to base+size, so base+size is already outside.
  constexpr std::uintptr_t base = 0x180000000, size = 0x2000;
  struct Case {
    std::uintptr_t at;
    bool program;
    bool ours;
  } cases[] = {
      {base, false, true},
      {base + size - 1, false, true},
      {base + size, false, false},  // the next module's first byte
      {base - 1, false, false},
      {0x140001234, false, false},   // the host's program
      {0, false, false},             // a jump through null
      {0x7ff812345678, true, true},  // in a program's own process, every fault is its own
  };
  // When the flag says this is a program's own process, any address counts as ours, even outside
  // the range.
  for (const Case& c : cases) EXPECT_EQ(crash_fault_is_ours(c.at, base, size, c.program), c.ours) << std::hex << c.at;
}

TEST(Crash, FatalErrorInAProgramLeavesOneRecord) {
#ifdef _WIN32
  // Structured exceptions are recorded on Windows; elsewhere signals are the system's.
  const char* modes[] = {"fatal", "throw", "fault"};
#else
  const char* modes[] = {"fatal", "throw"};
#endif
  for (const char* mode : modes) {
    testing::ScratchFolder dir(std::string("crash-") + mode);
    // The child is expected to exit with a failure code, and exactly one record must then exist in
    // its Tarnix folder.
    auto child = testing::start_child("desktop_test_child", {mode, platform::path_to_utf8(dir.path())});
    ASSERT_TRUE(child);
    EXPECT_NE(child->wait(), 0) << mode;
    std::vector<fs::path> records;
    if (fs::exists(dir / "Tarnix"))
      for (auto& e : fs::directory_iterator(dir / "Tarnix")) records.push_back(e.path());
    ASSERT_EQ(records.size(), 1u) << mode;
    std::string name = records[0].filename().string();
    EXPECT_TRUE(name.starts_with("crash-") && name.ends_with(".json")) << name;
    auto v = json::parse(platform::read_file(records[0]).value_or(""));
    ASSERT_TRUE(v);
    EXPECT_EQ(*v->find("kind")->as_string(), "panic");
    EXPECT_EQ(*v->find("version")->as_string(), "0.3.20");
    // The first frame starts with the module name the child passed to crash_install_hook.
    const std::string& frame = *v->find("frames")->as_array()->at(0).as_string();
    EXPECT_TRUE(frame.starts_with("desktop_test_child.exe: ")) << frame;
    if (std::string(mode) == "fatal") {
      EXPECT_EQ(*v->find("exception")->as_string(), "lost the … key");
      // A fatal call records its caller's source location, which lies in the child's source file.
      EXPECT_NE(frame.find("child.cpp:"), std::string::npos) << frame;
    } else if (std::string(mode) == "throw") {
      EXPECT_EQ(*v->find("exception")->as_string(), "uncaught … failure");
    } else {
      // On Windows the write through null is recorded by its exception code in hex.
      EXPECT_EQ(*v->find("exception")->as_string(), "structured exception 0xc0000005");
    }
  }
}

}  // namespace
}  // namespace kovra::desktop
