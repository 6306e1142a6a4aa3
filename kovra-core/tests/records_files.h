// A scratch folder for the tests of the settings and usage records, removed
// when the test ends.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

#include "kovra/platform.h"

namespace kovra::testing_files {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag) {
    static std::atomic<int> seq{0};
    path_ = std::filesystem::temp_directory_path() /
            ("kovra-" + tag + "-" + std::to_string(platform::process_id()) + "-" + std::to_string(seq++));
    std::filesystem::remove_all(path_);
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

 private:
  platform::Path path_;
};

}  // namespace kovra::testing_files
