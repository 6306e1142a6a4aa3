// Scratch folders and environment variables for tests that touch files.
// Everything is undone when the object goes: the Windows test run is one
// process, so a variable left set or a folder left behind would leak into
// the next test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra/base/platform.h"

namespace kovra::testing {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag) {
    static std::atomic<int> seq{0};
    path_ = std::filesystem::temp_directory_path() /
            ("kovra-" + tag + "-" + std::to_string(platform::process_id()) + "-" + std::to_string(seq++));
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const platform::Path& path() const { return path_; }
  platform::Path operator/(const std::string& name) const { return path_ / name; }

  // Writes `content` to `name` inside the folder and gives its path.
  platform::Path file(const std::string& name, std::string_view content) const;

 private:
  platform::Path path_;
};

// Sets (or with nullopt removes) a variable until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), old_(platform::env_get(name_)) {
    platform::env_set(name_, value ? std::optional<std::string_view>(*value) : std::nullopt);
  }
  ~ScopedEnv() {
    platform::env_set(
        name_, old_.state == platform::EnvState::Set ? std::optional<std::string_view>(old_.utf8) : std::nullopt);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  platform::EnvValue old_;
};

// The folders of one installation in a scratch folder: models/ and user/,
// with the packed cache (KOVRA_CACHE_DIR) in its cache/ while it lives.
class ScratchInstall {
 public:
  explicit ScratchInstall(const std::string& tag)
      : folder_(tag), cache_env_("KOVRA_CACHE_DIR", platform::path_to_utf8(folder_ / "cache")) {
    std::filesystem::create_directories(models());
    std::filesystem::create_directories(user());
  }
  const platform::Path& path() const { return folder_.path(); }
  platform::Path models() const { return folder_ / "models"; }
  platform::Path user() const { return folder_ / "user"; }
  platform::Path cache() const { return folder_ / "cache"; }

 private:
  ScratchFolder folder_;
  ScopedEnv cache_env_;
};

// Writes a test's file; a failure fails the test.
inline void put_file(const platform::Path& p, std::string_view content) {
  EXPECT_FALSE(platform::write_file(p, content)) << platform::path_to_utf8(p);
}

inline platform::Path ScratchFolder::file(const std::string& name, std::string_view content) const {
  put_file(path_ / name, content);
  return path_ / name;
}

// The names of the entries of a folder, sorted; none when it cannot be read.
inline std::vector<std::string> file_names(const platform::Path& folder) {
  std::vector<std::string> out;
  if (auto l = platform::list_dir(folder)) {
    for (auto& e : *l) out.push_back(platform::path_to_utf8(e.filename()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Changes bytes of a file in place, keeping the file (its identity) and its
// modification time: a change that no look at the file's metadata shows.
inline void rewrite_in_place(const platform::Path& p, std::size_t at, std::string_view bytes) {
  const std::optional<platform::FileMeta> before = platform::file_meta(p);
  ASSERT_TRUE(before) << platform::path_to_utf8(p);
  {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f) << platform::path_to_utf8(p);
    f.seekp(std::streamoff(at));
    f.write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_TRUE(f.good());
  }
  ASSERT_FALSE(platform::set_file_mtime(p, before->mtime_ms * 1000000));
}

inline std::string read_or_missing(const platform::Path& p) { return platform::read_file(p).value_or("<missing>"); }

}  // namespace kovra::testing
