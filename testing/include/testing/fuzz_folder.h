// A folder of a fuzz target's own for the files it reads and writes: one per
// target and process, made when first asked for. No test framework is needed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "kovra/base/platform.h"

namespace kovra::testing {

inline std::filesystem::path fuzz_folder(std::string_view tag) {
  auto dir = std::filesystem::temp_directory_path() /
             ("kovra-" + std::string(tag) + "-fuzz-" + std::to_string(platform::process_id()));
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace kovra::testing
