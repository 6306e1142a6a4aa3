// POSIX has no share modes: the files are plain descriptors here (the
// programs that need the protection run on Windows).
#include "installer_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kovra::update::io {

namespace {
// Reads errno, so it has to run straight after the failing call, before anything else can change
// errno.
std::error_code last_error() { return {errno, std::system_category()}; }
}  // namespace

Handle create_exclusive(const platform::Path& path, std::error_code& ec) {
  // O_TRUNC empties an existing file; mode 0644 lets others read it but, unlike the Windows build,
  // does nothing to keep other writers out while the handle is open.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) ec = last_error();
  return fd < 0 ? kNoHandle : fd;
}

Handle open_held(const platform::Path& path, std::error_code& ec) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ec = last_error();
  return fd < 0 ? kNoHandle : fd;
}

std::error_code write_all(Handle h, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(static_cast<int>(h), data, n);
    if (w < 0) {
      // A write broken by a signal is retried; a short write moves data forward and shrinks n, so
      // the loop ends only when every byte is out or a real error comes back.
      if (errno == EINTR) continue;
      return last_error();
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

std::size_t read_some(Handle h, char* buf, std::size_t n, std::error_code& ec) {
  for (;;) {
    ssize_t r = ::read(static_cast<int>(h), buf, n);
    // Zero means end of file, and a read broken by a signal is repeated rather than reported.
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) {
      ec = last_error();
      return 0;
    }
  }
}

void close(Handle h) {
  // Closing kNoHandle does nothing, so a caller may close a handle whose open failed.
  if (h != kNoHandle) ::close(static_cast<int>(h));
}

}  // namespace kovra::update::io
