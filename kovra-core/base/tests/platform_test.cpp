/*
 * Tests the platform layer in a scratch folder made for each test. It covers reading, writing,
 * removing and replacing whole files, read-only file mapping, metadata and modification times,
 * folder listing, and UTF-8 conversion of paths and environment values. It also covers random
 * bytes, clocks, the time-zone offset, the process id and the executable's folder. Calls that
 * return std::error_code signal success with an empty code, so ASSERT_FALSE means the call worked.
 * Calls returning an optional or a pointer signal failure by being empty. Where Windows and POSIX
 * differ, the tests branch on kWindows or _WIN32.
 */
#include "kovra/base/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "testing/scratch.h"

namespace kovra::platform {
namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

class PlatformTest : public ::testing::Test {
 protected:
  kovra::testing::ScratchFolder scratch_{"platform"};
  // dir_ is declared after scratch_, so member initialization order guarantees scratch_ exists
  // when dir_ is read from it.
  Path dir_ = scratch_.path();
};

TEST_F(PlatformTest, MapFile) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file at all
    bool maps;
  };
  // An empty file maps to nullptr, the same as a missing one. The first content, with a NUL and a
  // CR LF, checks that the map holds the exact bytes.
  const Case cases[] = {
      {"bytes", std::string("TXTB\0\x01\r\n", 8), true},
      {"empty", std::string(), false},
      {"missing", std::nullopt, false},
  };
  for (const auto& c : cases) {
    Path p = dir_ / c.name;
    if (c.content) {
      ASSERT_FALSE(write_file(p, *c.content));
    }
    auto m = map_file(p);
    ASSERT_EQ(m != nullptr, c.maps) << c.name;
    if (m) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->data()), m->size()), *c.content);
    }
  }
  EXPECT_EQ(map_file(dir_), nullptr);  // a folder
}

TEST_F(PlatformTest, MappedFileOutlivesDeletionAndStaysShared) {
  Path p = dir_ / "image.bin";
  ASSERT_FALSE(write_file(p, "first"));
  auto m = map_file(p);
  ASSERT_TRUE(m);
  // The handle is closed: other writers may open and delete the file.
  EXPECT_EQ(read_file(p), "first");
  // Removing the file while it is mapped succeeds, and the mapped bytes stay readable afterwards.
  EXPECT_FALSE(remove_file(p));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->data()), m->size()), "first");
}

// Replacing a file that is mapped: POSIX renames over it and the map keeps the
// old bytes; Windows refuses while the file is mapped, and the caller's
// failure path (keep the built image, delete the temporary file) is taken.
TEST_F(PlatformTest, ReplaceMappedFile) {
  Path target = dir_ / "cache.bin";
  Path tmp = dir_ / "cache.bin.tmp";
  ASSERT_FALSE(write_file(target, "old"));
  ASSERT_FALSE(write_file(tmp, "new"));
  {
    auto m = map_file(target);
    ASSERT_TRUE(m);
    // The branch picks the expected outcome per platform. In both branches the existing map still
    // reads "old" afterwards.
    std::error_code ec = replace_file(tmp, target);
    if (kWindows) {
      EXPECT_TRUE(ec);
      EXPECT_EQ(read_file(target), "old");
      EXPECT_EQ(read_file(tmp), "new");
      EXPECT_FALSE(remove_file(tmp));
    } else {
      EXPECT_FALSE(ec) << ec.message();
      EXPECT_EQ(read_file(target), "new");
      // After the rename the temporary name is gone, so file_meta finds nothing there.
      EXPECT_FALSE(file_meta(tmp));
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->data()), m->size()), "old");
  }
  // Unmapped, the replacement works everywhere.
  ASSERT_FALSE(write_file(tmp, "newer"));
  EXPECT_FALSE(replace_file(tmp, target));
  EXPECT_EQ(read_file(target), "newer");
  EXPECT_FALSE(file_meta(tmp));
  // A missing source makes replace_file return a nonzero code.
  EXPECT_TRUE(replace_file(dir_ / "absent", target));
}

TEST_F(PlatformTest, WriteReadRemove) {
  Path p = dir_ / "data.tsv";
  std::string bytes("a\tb\r\nc\n\0\xff", 9);  // no newline translation, no stop at NUL
  ASSERT_FALSE(write_file(p, bytes));
  EXPECT_EQ(read_file(p), bytes);
  ASSERT_FALSE(write_file(p, "x"));  // truncates
  EXPECT_EQ(read_file(p), "x");
  // Reading a folder gives nullopt.
  EXPECT_EQ(read_file(dir_), std::nullopt);
  EXPECT_FALSE(remove_file(p));
  EXPECT_EQ(read_file(p), std::nullopt);
  // Removing a file that is already gone reports an error.
  EXPECT_TRUE(remove_file(p));
  // write_file does not create missing parent folders.
  EXPECT_TRUE(write_file(dir_ / "no" / "such" / "folder", "x"));
}

TEST_F(PlatformTest, FileMeta) {
  Path p = dir_ / "meta.txt";
  ASSERT_FALSE(write_file(p, "12345"));
  double before = now_unix();
  auto m = file_meta(p);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->length, 5);
  EXPECT_FALSE(m->is_dir);
  // The modification time must be within 10 seconds of the wall clock read just after writing.
  EXPECT_NEAR(static_cast<double>(m->mtime_ms), before * 1000, 10000);
  auto d = file_meta(dir_);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->is_dir);
  EXPECT_EQ(file_meta(dir_ / "missing"), std::nullopt);

  // Whole seconds × 1000 + sub-second nanoseconds / 1e6; before 1970 → 0.
  struct Case {
    std::int64_t unix_ns;
    std::int64_t expect_ms;
  };
  // Worked example: 1700000000123999900 ns is 1700000000 s plus 123999900 ns. 123999900 / 1e6
  // truncates to 123 ms, giving 1700000000123. 86400000000100 ns is 86400 s plus 100 ns, and the
  // 100 ns adds no milliseconds.
  const Case cases[] = {
      {1700000000123999900, 1700000000123},
      {1700000000000000000, 1700000000000},
      {86400000000100, 86400000},
      {0, 0},
      {-5000000000, 0},
      {-1500000000, 0},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(set_file_mtime(p, c.unix_ns)) << c.unix_ns;
    auto got = file_meta(p);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->mtime_ms, c.expect_ms) << c.unix_ns;
  }
  // Setting the time of a missing file fails.
  EXPECT_TRUE(set_file_mtime(dir_ / "missing", 0));
}

TEST_F(PlatformTest, ListDir) {
  for (const char* name : {"a.txt", "中文.tsv", "b"}) ASSERT_FALSE(write_file(dir_ / path_from_utf8(name), "x"));
  ASSERT_FALSE(platform::create_directories(dir_ / "sub" / "deeper"));
  auto entries = list_dir(dir_);
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  // list_dir yields bare names rather than full paths, in no fixed order, hence the sort. Only the
  // top level is listed, so "deeper" is absent.
  for (const auto& e : *entries) names.push_back(path_to_utf8(e));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b", "sub", "中文.tsv"}));
  // An empty folder gives an empty list, while a missing one gives nullopt.
  EXPECT_EQ(list_dir(dir_ / "sub" / "deeper"), std::vector<Path>{});
  EXPECT_EQ(list_dir(dir_ / "missing"), std::nullopt);
}

TEST(Platform, PathText) {
  // A non-ASCII name survives the trip from UTF-8 to Path and back. Below, a native unit that does
  // not convert is replaced by one three-byte sequence and the rest is kept.
  EXPECT_EQ(path_to_utf8(path_from_utf8("D:/Lex/中文 é😀.txt")), "D:/Lex/中文 é😀.txt");
#ifdef _WIN32
  EXPECT_EQ(path_to_utf8(Path(std::wstring(L"a\xD800"
                                           L"b"))),
            "a\xEF\xBF\xBD"
            "b");
#else
  EXPECT_EQ(path_to_utf8(Path(std::string("a\xff"
                                          "b"))),
            "a\xEF\xBF\xBD"
            "b");
#endif
}

TEST(Platform, Environment) {
  struct Case {
    const char* name;
    std::optional<std::string> value;  // none: removed
    EnvState state;
  };
  // env_get reports Set with both a UTF-8 and a raw native form, and Unset when the variable is
  // absent. An empty value still counts as Set.
  const Case cases[] = {
      {"KOVRA_TEST_TEXT", std::string("中文 é😀 C:\\Users\\张"), EnvState::Set},
      {"KOVRA_TEST_EMPTY", std::string(), EnvState::Set},
      {"KOVRA_TEST_UNSET", std::nullopt, EnvState::Unset},
  };
  for (const auto& c : cases) {
    env_set(c.name, c.value ? std::optional<std::string_view>(*c.value) : std::nullopt);
    EnvValue v = env_get(c.name);
    EXPECT_EQ(v.state, c.state) << c.name;
    if (c.value) {
      EXPECT_EQ(v.utf8, *c.value) << c.name;
      EXPECT_EQ(path_to_utf8(v.raw), *c.value) << c.name;
    }
  }
  // Removing makes it unset again; a name with "=" never names a variable.
  env_set("KOVRA_TEST_TEXT", std::nullopt);
  EXPECT_EQ(env_get("KOVRA_TEST_TEXT").state, EnvState::Unset);
  env_set("KOVRA_TEST_EMPTY", std::nullopt);
  EXPECT_EQ(env_get("KOVRA_TEST_EMPTY=").state, EnvState::Unset);
  EXPECT_EQ(env_get("").state, EnvState::Unset);
  // A long value needs more than the first buffer.
  std::string long_value(5000, 'x');
  env_set("KOVRA_TEST_LONG", long_value);
  EXPECT_EQ(env_get("KOVRA_TEST_LONG").utf8, long_value);
  env_set("KOVRA_TEST_LONG", std::nullopt);
#ifndef _WIN32
  // Bytes that are not UTF-8: invalid, but the raw value is kept.
  env_set("KOVRA_TEST_BYTES", std::string_view("a\xff"));
  EnvValue bad = env_get("KOVRA_TEST_BYTES");
  EXPECT_EQ(bad.state, EnvState::Invalid);
  EXPECT_EQ(bad.raw.native(), "a\xff");
  env_set("KOVRA_TEST_BYTES", std::nullopt);
#endif
}

TEST(Platform, RandomClocksAndProcess) {
  unsigned char a[32] = {}, b[32] = {}, zero[32] = {};
  ASSERT_TRUE(os_random(a, sizeof a));
  ASSERT_TRUE(os_random(b, sizeof b));
  // Two 32-byte draws must differ from each other and from all zeros, and a zero-length request
  // must succeed.
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  EXPECT_NE(std::memcmp(a, zero, sizeof a), 0);
  EXPECT_TRUE(os_random(a, 0));

  // now_unix counts seconds since 1970 and is only checked to be later than 1.6e9.
  EXPECT_GT(now_unix(), 1.6e9);
  double t0 = now_monotonic();
  EXPECT_GE(now_monotonic(), t0);
  std::int64_t offset = standard_utc_offset_seconds();
  // Offsets are bounded by the world's zones, UTC-12 to UTC+14.
  EXPECT_LE(offset, 14 * 3600);
  EXPECT_GE(offset, -12 * 3600);
  EXPECT_NE(process_id(), 0u);
}

TEST(Platform, ModuleDirHoldsTheTests) {
  auto dir = module_dir();
  ASSERT_TRUE(dir);
  // The running binary is expected to be kovra_base_tests, with .exe on Windows, inside
  // module_dir().
  auto meta = file_meta(*dir / (kWindows ? "kovra_base_tests.exe" : "kovra_base_tests"));
  ASSERT_TRUE(meta) << path_to_utf8(*dir);
  EXPECT_FALSE(meta->is_dir);
}

}  // namespace
}  // namespace kovra::platform
