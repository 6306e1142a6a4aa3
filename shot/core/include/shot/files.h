// Writing a file the user chose without ever losing the one it replaces: the
// bytes go to a new file beside it ("~tarnix-shot-<pid>.tmp", in the same
// folder so that the last step is a rename on one volume), which is flushed
// and then takes the chosen name in one step. A failure at any step leaves
// an existing file as it was and removes the new one. files_win.cpp and
// files_posix.cpp are the two sides of the seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace shot {

struct FileError {
  enum class Step : std::uint8_t { Create, Write, Replace };
  // What the system's error means to the user; Other shows the system's
  // own description with its number.
  enum class Reason : std::uint8_t {
    Other,
    DiskFull,
    AccessDenied,
    WriteProtected,
    InUse,
    NoFolder,
    TooLarge,
    BadName
  };
  Step step;
  Reason reason;
  std::uint32_t code;       // errno, or the Windows error code
  std::string system_text;  // the system's description, UTF-8, without a final full stop; may be empty
};

std::optional<FileError> replace_file_with(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// "无法写入文件（磁盘空间不足）": the step that failed and, in full-width
// parentheses, why.
std::string file_error_text(const FileError& e);

// For tests: from now on writes fail as on a full disk once `bytes` more
// bytes have been written; none lifts it.
void set_write_budget_for_testing(std::optional<std::size_t> bytes);

}  // namespace shot
