// Scratch folders and environment variables for tests that touch files.
// Everything is undone when the object goes: the Windows test run is one
// process, so a variable left set or a folder left behind would leak into
// the next test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
  platform::Path file(const std::string& name, std::string_view content) const {
    platform::Path p = path_ / name;
    EXPECT_FALSE(platform::write_file(p, content)) << name;
    return p;
  }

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

inline std::string read_or_missing(const platform::Path& p) { return platform::read_file(p).value_or("<missing>"); }

}  // namespace kovra::testing
