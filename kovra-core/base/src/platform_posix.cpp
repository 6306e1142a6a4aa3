// POSIX implementation of the platform seam (native builds and tests).
#include "kovra/base/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "kovra/base/text.h"

namespace kovra::platform {

// Native bytes pass through utf8_lossy, so a name that is not valid UTF-8 does not come back byte
// for byte.
std::string path_to_utf8(const Path& p) { return utf8_lossy(p.native()); }

// POSIX paths are byte strings, so the UTF-8 text is taken unchanged as the native name.
Path path_from_utf8(std::string_view utf8) { return Path(std::string(utf8)); }

std::optional<FileMeta> file_meta(const Path& p) {
  struct stat st;
  // stat follows symlinks, so length, is_dir and mtime describe the target; a dangling link fails
  // here and gives nullopt.
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  FileMeta m;
  m.length = static_cast<std::int64_t>(st.st_size);
  m.is_dir = S_ISDIR(st.st_mode);
  struct stat link;
  // The separate lstat looks at the name itself, so is_link can be true together with the target's
  // is_dir.
  m.is_link = ::lstat(p.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  // Times before 1970 leave mtime_ms as FileMeta sets it; nanoseconds are cut to whole
  // milliseconds.
  if (st.st_mtim.tv_sec >= 0) {
    m.mtime_ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  }
  return m;
}

std::error_code set_file_mtime(const Path& p, std::int64_t unix_ns) {
  // Division truncates toward zero, so a negative input leaves a negative remainder; the step
  // below turns this into floor division, e.g. -1 ns becomes sec -1, nsec 999999999, the form
  // timespec needs.
  std::int64_t sec = unix_ns / 1000000000, nsec = unix_ns % 1000000000;
  if (nsec < 0) {
    nsec += 1000000000;
    --sec;
  }
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time alone; only the modification time in times[1] is set, and
  // flags 0 means a symlink's target is changed.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(sec);
  times[1].tv_nsec = static_cast<long>(nsec);
  if (::utimensat(AT_FDCWD, p.c_str(), times, 0) != 0) return std::error_code(errno, std::generic_category());
  return {};
}

namespace {

// Shared by file_identity, map_file and read_file_pieces so all three fill the same fields: device
// and inode name the file, while length and millisecond mtime describe it when stat ran.
FileIdentity identity_of(const struct stat& st) {
  FileIdentity id;
  id.length = static_cast<std::int64_t>(st.st_size);
  if (st.st_mtim.tv_sec >= 0) {
    id.mtime_ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  }
  id.volume = static_cast<std::uint64_t>(st.st_dev);
  id.file = static_cast<std::uint64_t>(st.st_ino);
  return id;
}

class PosixMap final : public MappedFile {
 public:
  PosixMap(void* p, std::size_t n, FileIdentity id) : p_(p), n_(n), id_(id) {}
  ~PosixMap() override { ::munmap(p_, n_); }
  const std::uint8_t* data() const override { return static_cast<const std::uint8_t*>(p_); }
  std::size_t size() const override { return n_; }
  // A private map that is never written holds only pages of the file, which
  // come back from it unchanged.
  void drop_resident() const override { (void)::madvise(p_, n_, MADV_DONTNEED); }
  FileIdentity identity() const override { return id_; }

 private:
  void* p_;
  std::size_t n_;
  FileIdentity id_;
};

// Reads errno at once, so a caller must take it before close() can overwrite errno, as write_file
// does.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }
}  // namespace

std::optional<FileIdentity> file_identity(const Path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return identity_of(st);
}

std::unique_ptr<MappedFile> map_file(const Path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // Only regular files of at least one byte are mapped; mmap refuses length zero, and directories,
  // devices and empty files give nullptr.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return nullptr;
  }
  std::size_t n = static_cast<std::size_t>(st.st_size);
  // The mapping keeps its own reference to the file, so the descriptor can be closed right after.
  void* m = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (m == MAP_FAILED) return nullptr;
  // The identity comes from fstat on the descriptor that was mapped, so it describes that file
  // even if the path was replaced meanwhile.
  return std::make_unique<PosixMap>(m, n, identity_of(st));
}

std::optional<FileIdentity> read_file_pieces(const Path& p, std::size_t piece,
                                             const std::function<void(std::string_view)>& take) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // Not filled first: every byte handed on was read.
  const std::size_t size = std::max<std::size_t>(piece, 1);
  // A piece of 0 is raised to 1 so read() has room; the buffer is reused, so take must copy any
  // bytes it keeps.
  std::unique_ptr<char[]> buf = std::make_unique_for_overwrite<char[]>(size);
  for (;;) {
    // A short read is handed on as a smaller piece; EINTR restarts the read.
    ssize_t r = ::read(fd, buf.get(), size);
    if (r < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      // On a read error nullopt comes back, though take may already have received earlier pieces.
      return std::nullopt;
    }
    if (r == 0) break;
    take(std::string_view(buf.get(), static_cast<std::size_t>(r)));
  }
  ::close(fd);
  return identity_of(st);
}

std::error_code write_file(const Path& p, std::string_view bytes) {
  // O_TRUNC empties an existing file; a new one gets 0666 reduced by the process umask.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  // Written in pieces: the page cache sizes its folios after the writes,
  // and a later sparse map of the file brings in whole folios. Large files
  // here are images read a few rows at a time.
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked; the loop advances by what was written and sends the
    // rest.
    ssize_t w = ::write(fd, bytes.data() + done, std::min(kPiece, bytes.size() - done));
    if (w < 0) {
      if (errno == EINTR) continue;
      auto ec = last_error();
      ::close(fd);
      return ec;
    }
    done += static_cast<std::size_t>(w);
  }
  // close can fail after every write succeeded; that error is returned too.
  if (::close(fd) != 0) return last_error();
  return {};
}

std::error_code replace_file(const Path& from, const Path& to) {
  // rename replaces an existing destination in one step within a file system; across file systems
  // it fails.
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::error_code remove_file(const Path& p) {
  if (::unlink(p.c_str()) != 0) return last_error();
  return {};
}

std::error_code create_hard_link(const Path& target, const Path& link) {
  if (::link(target.c_str(), link.c_str()) != 0) return last_error();
  return {};
}

std::error_code create_directories(const Path& p) {
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  return ec;
}

std::optional<std::vector<Path>> list_dir(const Path& p) {
  // An empty path lists the current directory.
  DIR* d = ::opendir(p.empty() ? "." : p.c_str());
  if (!d) return std::nullopt;
  std::vector<Path> out;
  // readdir gives entries in no defined order, as bare names not joined to p.
  while (dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    out.emplace_back(e->d_name);
  }
  ::closedir(d);
  return out;
}

EnvValue env_get(std::string_view name) {
  EnvValue v;
  // getenv would answer the variable "A" for the name "A=B".
  if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return v;
  }
  const char* s = std::getenv(std::string(name).c_str());
  if (!s) return v;
  v.raw = Path(s);
  // raw keeps the bytes either way; utf8 is filled only for valid UTF-8, otherwise state is
  // Invalid.
  if (utf8_valid(s)) {
    v.state = EnvState::Set;
    v.utf8 = s;
  } else {
    v.state = EnvState::Invalid;
  }
  return v;
}

void env_set(std::string_view name, std::optional<std::string_view> utf8) {
  std::string n(name);
  // setenv with overwrite 1 replaces an existing value; nullopt removes the variable.
  if (utf8) {
    ::setenv(n.c_str(), std::string(*utf8).c_str(), 1);
  } else {
    ::unsetenv(n.c_str());
  }
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_running(std::uint32_t pid) {
  // Ids past the signed range would name process groups to kill().
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return false;
  // Signal 0 sends nothing and only checks the target; EPERM means the process exists under
  // another user, so it counts as running.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool os_random(void* buf, std::size_t n) {
  // Reads until n bytes are filled; a read of 0 or any error but EINTR fails the whole call.
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  auto* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::read(fd, p + done, n - done);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(r);
  }
  ::close(fd);
  return true;
}

double now_unix() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

double now_monotonic() {
  using namespace std::chrono;
  // The steady clock's epoch is unspecified, so only differences between calls mean anything.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t standard_utc_offset_seconds() {
  // The offset in January and July; standard time is the smaller one in the
  // northern hemisphere and the larger one in the southern, i.e. the one
  // without daylight saving, which tm_isdst tells.
  std::time_t now = std::time(nullptr);
  std::tm t{};
  ::localtime_r(&now, &t);
  // Each probe is noon on the 15th of January or July this year; tm_isdst -1 lets mktime decide
  // whether daylight saving applies then.
  for (int month : {0, 6}) {
    std::tm probe{};
    probe.tm_year = t.tm_year;
    probe.tm_mon = month;
    probe.tm_mday = 15;
    probe.tm_hour = 12;
    probe.tm_isdst = -1;
    std::time_t when = ::mktime(&probe);
    std::tm local{};
    ::localtime_r(&when, &local);
    // tm_gmtoff is seconds east of UTC, e.g. 3600 for a zone one hour east in winter.
    if (local.tm_isdst == 0) return local.tm_gmtoff;
  }
  // Reached when neither probe reports standard time; the current offset is returned.
  return t.tm_gmtoff;
}

bool file_work_on_workers() { return true; }

std::optional<Path> module_dir() {
  std::error_code ec;
  // /proc/self/exe links to the running executable, so the result is its folder; without that link
  // nullopt comes back.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

std::optional<Path> user_cache_dir() {
  EnvValue xdg = env_get("XDG_CACHE_HOME");
  // Unset, non-UTF-8 or relative values are skipped, with HOME/.cache as fallback.
  if (xdg.state == EnvState::Set && xdg.raw.is_absolute()) return xdg.raw;
  EnvValue home = env_get("HOME");
  if (home.state == EnvState::Set && home.raw.is_absolute()) return home.raw / ".cache";
  return std::nullopt;
}

}  // namespace kovra::platform
