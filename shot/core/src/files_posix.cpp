/*
 * Replaces a file on POSIX by writing the bytes to a new temporary file in the same folder,
 * flushing it and renaming it over the target, so a failed save leaves the target as it was. errno
 * values map to FileError reasons, and a write budget set for tests can stop writes early as if
 * the disk were full.
 */
#include "shot/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace shot {

namespace {

// While set, the number of bytes still allowed to be written; empty means no limit.
std::optional<std::size_t> g_write_budget;

FileError::Reason reason_of(int code) {
  switch (code) {
    case ENOSPC:
    case EDQUOT:
      return FileError::Reason::DiskFull;
    case EACCES:
    case EPERM:
      return FileError::Reason::AccessDenied;
    case EROFS:
      return FileError::Reason::WriteProtected;
    case ETXTBSY:
    case EBUSY:
      return FileError::Reason::InUse;
    case ENOENT:
    case ENOTDIR:
      return FileError::Reason::NoFolder;
    case EFBIG:
      return FileError::Reason::TooLarge;
    case ENAMETOOLONG:
      return FileError::Reason::BadName;
    default:
      return FileError::Reason::Other;
  }
}

FileError error(FileError::Step step, int code) {
  return FileError{step, reason_of(code), static_cast<std::uint32_t>(code), std::strerror(code)};
}

int write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // At most 1 MiB goes to each write call; once the budget is spent, ENOSPC is returned before
    // any write.
    std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 20);
    if (g_write_budget) {
      if (*g_write_budget == 0) return ENOSPC;
      chunk = std::min(chunk, *g_write_budget);
    }
    const ssize_t wrote = ::write(fd, bytes.data() + done, chunk);
    if (wrote < 0) {
      // An interrupted write is retried.
      if (errno == EINTR) continue;
      return errno;
    }
    if (wrote == 0) return EIO;
    if (g_write_budget) *g_write_budget -= static_cast<std::size_t>(wrote);
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

}  // namespace

void set_write_budget_for_testing(std::optional<std::size_t> bytes) { g_write_budget = bytes; }

std::optional<FileError> replace_file_with(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const std::string stem = "~tarnix-shot-" + std::to_string(::getpid());
  std::filesystem::path temp;
  int fd = -1;
  // O_EXCL makes creation fail when the name exists. The names run stem.tmp, stem-1.tmp and so on
  // up to stem-99.tmp; after that the EEXIST error is returned.
  for (int n = 0; fd < 0; ++n) {
    temp = path.parent_path() / (stem + (n ? "-" + std::to_string(n) : std::string()) + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    if (errno != EEXIST || n == 99) return error(FileError::Step::Create, errno);
  }
  int code = write_all(fd, bytes);
  // fsync comes before the rename so the renamed file holds the data. A close error counts only if
  // nothing failed earlier.
  if (code == 0 && ::fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code != 0) {
    ::unlink(temp.c_str());
    return error(FileError::Step::Write, code);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    code = errno;
    ::unlink(temp.c_str());
    return error(FileError::Step::Replace, code);
  }
  return std::nullopt;
}

}  // namespace shot
