// The operating-system seam of the core. Everything the core needs from the
// platform goes through these functions; platform_posix.cpp and
// platform_win.cpp implement them. No other file of the core includes a
// system header of Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kovra::platform {

using Path = std::filesystem::path;

// Path text as UTF-8; what cannot be represented (lone surrogates on Windows,
// invalid UTF-8 bytes on POSIX) becomes U+FFFD.
std::string path_to_utf8(const Path& p);
// A path from UTF-8 text (the inverse for valid text).
Path path_from_utf8(std::string_view utf8);
#ifdef _WIN32
// UTF-8 to the UTF-16 text of the wide Windows calls (names, security
// descriptors, text to speak).
std::wstring widen(std::string_view utf8);
#endif

struct FileMeta {
  std::int64_t length = 0;
  // Whole seconds since 1970-01-01 UTC × 1000 + sub-second nanoseconds / 1e6;
  // 0 when the time lies before 1970.
  std::int64_t mtime_ms = 0;
  bool is_dir = false;
  // The path itself is a symbolic link or (Windows) another reparse point
  // such as a junction; walks of folders do not follow these.
  bool is_link = false;
};
std::optional<FileMeta> file_meta(const Path& p);
// What tells one version of a file from another without reading it: its
// length, modification time and the file itself (device and inode; volume
// serial and file index on Windows), so that a file replaced by another of
// the same length and time still differs.
struct FileIdentity {
  std::int64_t length = 0;
  std::int64_t mtime_ms = 0;
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// None when the file cannot be opened (Windows) or queried, or is a folder.
std::optional<FileIdentity> file_identity(const Path& p);
// For tests and tools: sets the modification time (nanoseconds since the Unix
// epoch; Windows keeps 100 ns steps).
std::error_code set_file_mtime(const Path& p, std::int64_t unix_ns);

// Read-only map of a whole file. The handle is closed once the map exists;
// other processes may read, write and delete the file meanwhile. A zero-length
// file maps to none.
class MappedFile {
 public:
  virtual ~MappedFile() = default;
  virtual const std::uint8_t* data() const = 0;
  virtual std::size_t size() const = 0;
  // Lets the system take back the pages of the map that are resident in this
  // process; they are read from the file again when next touched. After a
  // check that reads a whole image, so that the check leaves no resident
  // copy of what typing never reads.
  virtual void drop_resident() const {}
  // The identity of the file as it was mapped (queried on the handle that
  // made the map, so that it names exactly the bytes mapped).
  virtual FileIdentity identity() const = 0;
};
std::unique_ptr<MappedFile> map_file(const Path& p);

// The whole file, or none when it cannot be opened or read.
std::optional<std::string> read_file(const Path& p);
// Reads the whole file in pieces of at most `piece` bytes through one buffer
// (nothing mapped, nothing kept), handing each to `take`; answers the
// identity of the file as opened, or none when it cannot be opened or read.
std::optional<FileIdentity> read_file_pieces(const Path& p, std::size_t piece,
                                             const std::function<void(std::string_view)>& take);
// Creates or truncates the file and writes all bytes (no rename).
std::error_code write_file(const Path& p, std::string_view bytes);
// Renames `from` over `to`, replacing an existing file (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING on Windows).
std::error_code replace_file(const Path& from, const Path& to);
std::error_code remove_file(const Path& p);
// A second name `link` for the existing file `target` (a hard link); fails
// where the file system has none.
std::error_code create_hard_link(const Path& target, const Path& link);
std::error_code create_directories(const Path& p);
// Entry names of a folder (not recursive, no "." or ".."); none when it
// cannot be listed. Entries that cannot be read are skipped.
std::optional<std::vector<Path>> list_dir(const Path& p);

// Environment variables as Unicode: unset, set (possibly empty) or set to a
// value that is not valid Unicode.
enum class EnvState { Unset, Set, Invalid };
struct EnvValue {
  EnvState state = EnvState::Unset;
  std::string utf8;  // the value when Set
  Path raw;          // the value as a path, when Set or Invalid
};
EnvValue env_get(std::string_view name);
// For tests and launchers: sets (or with nullopt removes) a variable of this process.
void env_set(std::string_view name, std::optional<std::string_view> utf8);

std::uint32_t process_id();
// Whether a process with this id runs now (this one does; one that exists
// but may not be opened counts as running).
bool process_running(std::uint32_t pid);

// Fills the buffer from the operating system's random source; false on failure.
bool os_random(void* buf, std::size_t n);

// Wall clock as floating-point seconds since the Unix epoch.
double now_unix();
// Monotonic seconds, for deadlines and durations.
double now_monotonic();
// −(the time zone's standard bias in minutes) × 60: the offset of local
// standard time from UTC in seconds, daylight saving ignored.
std::int64_t standard_utc_offset_seconds();

// The folder holding the running executable (or the DLL that contains the core).
std::optional<Path> module_dir();

// The user's own folder for caches: LOCALAPPDATA on Windows; elsewhere
// XDG_CACHE_HOME, else HOME/.cache (relative values are ignored, as the
// convention asks). None when no such folder can be named.
std::optional<Path> user_cache_dir();

// Whether file work (opening, mapping, reading, writing) may run on worker
// threads beside the caller's own. False under Wine, whose file layer was
// seen to spin forever in a file-attribute query after such overlapping work;
// the callers then do the work in place.
bool file_work_on_workers();

}  // namespace kovra::platform
