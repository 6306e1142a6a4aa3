/*
 * Provides the POSIX pieces of logging. It turns a Unix time into a local calendar date and a
 * six-digit time of day. It finds the running program's file name through /proc/self/exe. It
 * appends one byte string to a file that is opened fresh on each call.
 */
#include "desktop/log.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "kovra/base/dates.h"

namespace kovra::desktop {

LocalDateTime local_date_time(double unix_seconds) {
  time_t t = unix_seconds > 0 ? static_cast<time_t>(unix_seconds) : 0;
  tm lt{};
  // If conversion fails, zeroed placeholder text is returned in the same shapes as the normal
  // result, so callers never get empty fields.
  if (!localtime_r(&t, &lt)) return {"0000-00-00", "000000"};
  char h[16];
  std::snprintf(h, sizeof h, "%02d%02d%02d", lt.tm_hour, lt.tm_min, lt.tm_sec);
  return {date_text({lt.tm_year + 1900, static_cast<unsigned>(lt.tm_mon + 1), static_cast<unsigned>(lt.tm_mday)}), h};
}

std::string current_exe_name() {
  char buf[4096];
  // readlink adds no terminator, so the returned length alone bounds the string.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string p(buf, static_cast<std::size_t>(n));
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool append_to_file(const platform::Path& path, std::string_view bytes) {
  // O_APPEND moves every write to the current end of the file, so concurrent appenders never
  // overwrite each other. Success means the whole string went out in a single write.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ssize_t n = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  return n == static_cast<ssize_t>(bytes.size());
}

}  // namespace kovra::desktop
