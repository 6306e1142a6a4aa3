// Windows implementation of the platform seam. Every call goes through the
// wide-character API, so paths and environment values keep all of UTF-16,
// including lone surrogates, until they are turned into UTF-8 on purpose.
#include "kovra/base/platform.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "kovra/base/text.h"

namespace kovra::platform {

// Copying the char16_t units into a wstring relies on wchar_t being 16 bits, as it is on Windows.
std::wstring widen(std::string_view utf8) {
  std::u16string u = utf8_to_utf16(utf8);
  return std::wstring(u.begin(), u.end());
}

namespace {

// Views the same 16-bit units as char16_t without copying; the view lives only as long as w.
std::u16string_view as_u16(const std::wstring& w) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size());
}

// Windows error numbers belong to system_category, so messages and comparisons use their Win32
// meaning.
std::error_code win_error(DWORD e) { return std::error_code(static_cast<int>(e), std::system_category()); }
std::error_code last_error() { return win_error(::GetLastError()); }

// FILETIME counts 100 ns ticks from 1601-01-01 UTC.
constexpr std::uint64_t kTicksTo1970 = 116444736000000000ull;

std::uint64_t ticks(const FILETIME& ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Owns one handle and closes it once on destruction; copying is deleted so no handle is closed
// twice.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // Both null and INVALID_HANDLE_VALUE count as no handle, since CreateFileW fails with the latter
  // while CreateFileMappingW and OpenProcess fail with null.
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Other processes may read, write, rename and delete a file we hold open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Declared ahead because identity_of uses it before its definition.
std::int64_t unix_ms(const FILETIME& ft);

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity id;
  id.length = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  id.mtime_ms = unix_ms(info.ftLastWriteTime);
  // Volume serial and the 64-bit file index together name the file, as device and inode do on
  // POSIX.
  id.volume = info.dwVolumeSerialNumber;
  id.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return id;
}

class WinMap final : public MappedFile {
 public:
  WinMap(const void* p, std::size_t n, FileIdentity id) : p_(p), n_(n), id_(id) {}
  // Only the view is unmapped here; map_file already closed the file and mapping handles, and the
  // view keeps working without them.
  ~WinMap() override { ::UnmapViewOfFile(p_); }
  const std::uint8_t* data() const override { return static_cast<const std::uint8_t*>(p_); }
  std::size_t size() const override { return n_; }
  // Unlocking pages that are not locked takes them out of the working set
  // (the call then reports that they were not locked).
  void drop_resident() const override { (void)::VirtualUnlock(const_cast<void*>(p_), n_); }
  FileIdentity identity() const override { return id_; }

 private:
  const void* p_;
  std::size_t n_;
  FileIdentity id_;
};

// Opens an existing file for reading; folders are refused (Windows refuses to
// open them without backup semantics, Wine does not).
HANDLE open_for_reading(const Path& p, std::uint64_t& size, FileIdentity* id = nullptr) {
  // The raw handle is returned and the caller owns it; map_file and read_file_pieces wrap it in
  // Handle at once.
  HANDLE h = ::CreateFileW(p.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  // The size comes from the same handle that will be read or mapped.
  size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (id) *id = identity_of(info);
  return h;
}

std::int64_t unix_ms(const FILETIME& ft) {
  std::uint64_t t = ticks(ft);
  // Times before 1970 become 0. E.g. kTicksTo1970 plus 15000000 ticks is 1 s and 500000000 ns,
  // giving 1500 ms.
  if (t < kTicksTo1970) return 0;
  std::uint64_t since = t - kTicksTo1970;
  std::uint64_t seconds = since / 10000000u;
  std::uint64_t nanos = (since % 10000000u) * 100u;
  return static_cast<std::int64_t>(seconds * 1000u + nanos / 1000000u);
}

// An address inside this module, so that module_dir names the DLL when the
// core is linked into one.
void module_anchor() {}

}  // namespace

// Lone surrogates have no UTF-8 form, so the lossy conversion alters such names.
std::string path_to_utf8(const Path& p) { return utf16_to_utf8_lossy(as_u16(p.native())); }

Path path_from_utf8(std::string_view utf8) { return Path(widen(utf8)); }

std::optional<FileMeta> file_meta(const Path& p) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // Attributes are read by path without opening the file, so is_link is set for any reparse point
  // and length and is_dir describe the entry itself.
  if (!::GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  FileMeta m;
  m.length = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  m.is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  m.is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  m.mtime_ms = unix_ms(data.ftLastWriteTime);
  return m;
}

std::optional<FileIdentity> file_identity(const Path& p) {
  // Only attributes are read: a file another process holds open for
  // writing still answers.
  Handle file(::CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
  if (!file.valid()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  // Folders are refused, matching the POSIX version.
  if (!::GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  return identity_of(info);
}

std::error_code set_file_mtime(const Path& p, std::int64_t unix_ns) {
  // Floor division: 100 ns steps before 1970 round toward the past.
  std::int64_t steps = unix_ns / 100 - (unix_ns % 100 < 0 ? 1 : 0);
  // E.g. unix_ns -150 gives -150/100 = -1 with remainder -50, so steps is -2, that is -200 ns; a
  // total below zero lies before 1601 and is refused.
  std::int64_t t = static_cast<std::int64_t>(kTicksTo1970) + steps;
  if (t < 0) return win_error(ERROR_INVALID_PARAMETER);
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well, so its time can be set too.
  Handle file(::CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return last_error();
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t));
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) >> 32);
  // The null creation and access times leave those two unchanged.
  if (!::SetFileTime(file.get(), nullptr, nullptr, &ft)) return last_error();
  return {};
}

std::unique_ptr<MappedFile> map_file(const Path& p) {
  std::uint64_t n = 0;
  FileIdentity id;
  Handle file(open_for_reading(p, n, &id));
  // A mapping of size zero cannot be made, so empty files give nullptr; the SIZE_MAX test matters
  // on 32-bit builds.
  if (!file.valid() || n == 0 || n > SIZE_MAX) return nullptr;
  // The mapping is made with the measured size: should the file have shrunk
  // meanwhile, a read-only mapping cannot extend it and the call fails,
  // instead of a view shorter than what we report.
  Handle mapping(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, static_cast<DWORD>(n >> 32),
                                      static_cast<DWORD>(n), nullptr));
  if (!mapping.valid()) return nullptr;
  // Size n from offset 0 maps the whole file; the mapping handle closes on return while the view
  // stays valid.
  const void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(n));
  if (!view) return nullptr;
  return std::make_unique<WinMap>(view, static_cast<std::size_t>(n), id);
}

std::optional<FileIdentity> read_file_pieces(const Path& p, std::size_t piece,
                                             const std::function<void(std::string_view)>& take) {
  std::uint64_t size = 0;
  FileIdentity id;
  Handle file(open_for_reading(p, size, &id));
  if (!file.valid()) return std::nullopt;
  // Not filled first: every byte handed on was read.
  const std::size_t chunk = std::clamp<std::size_t>(piece, 1, 1u << 30);
  // piece is held between 1 and 1 GiB so the count fits the DWORD ReadFile takes and the buffer is
  // never empty.
  std::unique_ptr<char[]> buf = std::make_unique_for_overwrite<char[]>(chunk);
  for (;;) {
    DWORD got = 0;
    // On failure nullopt comes back even if take already received earlier pieces.
    if (!::ReadFile(file.get(), buf.get(), static_cast<DWORD>(chunk), &got, nullptr)) return std::nullopt;
    // A synchronous ReadFile reports end of file as success with 0 bytes.
    if (got == 0) break;
    take(std::string_view(buf.get(), got));
  }
  return id;
}

std::error_code write_file(const Path& p, std::string_view bytes) {
  // CREATE_ALWAYS makes a new file or empties an existing one.
  Handle file(
      ::CreateFileW(p.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return last_error();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Each write is at most 1 GiB so the count fits in a DWORD.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!::WriteFile(file.get(), bytes.data() + done, chunk, &wrote, nullptr)) return last_error();
    // A write that succeeds with 0 bytes would loop forever, so it is reported as
    // ERROR_WRITE_FAULT.
    if (wrote == 0) return win_error(ERROR_WRITE_FAULT);
    done += wrote;
  }
  return {};
}

std::error_code replace_file(const Path& from, const Path& to) {
  // MOVEFILE_REPLACE_EXISTING lets the move overwrite an existing destination, like rename on
  // POSIX.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return last_error();
  return {};
}

std::error_code remove_file(const Path& p) {
  if (!::DeleteFileW(p.c_str())) return last_error();
  return {};
}

std::error_code create_hard_link(const Path& target, const Path& link) {
  // CreateHardLinkW takes the new name first and the existing file second, the reverse of this
  // function's parameters.
  if (!::CreateHardLinkW(link.c_str(), target.c_str(), nullptr)) return last_error();
  return {};
}

std::error_code create_directories(const Path& p) {
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  return ec;
}

std::optional<std::vector<Path>> list_dir(const Path& p) {
  // The "*" pattern matches every entry; an empty path means the current folder.
  Path pattern = (p.empty() ? Path(L".") : p) / L"*";
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  std::vector<Path> out;
  if (h == INVALID_HANDLE_VALUE) {
    // A folder without entries (a drive root has no "." and "..").
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return out;
    return std::nullopt;
  }
  do {
    // The first entry is already in fd, so the do-while handles it before FindNextFileW; the loop
    // ends when that call fails, normally after the last entry.
    if (!std::wcscmp(fd.cFileName, L".") || !std::wcscmp(fd.cFileName, L"..")) continue;
    out.emplace_back(fd.cFileName);
  } while (::FindNextFileW(h, &fd));
  ::FindClose(h);
  return out;
}

EnvValue env_get(std::string_view name) {
  EnvValue v;
  if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return v;
  }
  std::wstring wname = widen(name);
  // 64 units is a first guess; the loop grows the buffer to what the call asks for.
  std::wstring buf(64, L'\0');
  for (;;) {
    // A return of 0 is both "unset" and "set to the empty text"; the last
    // error tells them apart.
    ::SetLastError(ERROR_SUCCESS);
    DWORD n = ::GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return v;
      // Any other error with 0 is taken as a variable set to the empty text.
      buf.clear();
      break;
    }
    // On success n excludes the terminator. E.g. a 100-unit value with 64 units of room returns
    // 101; after resizing to 101 the next call returns 100 and the buffer is cut to 100.
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n);  // n counts the terminator when the buffer was too small
  }
  // raw keeps the UTF-16 as read, lone surrogates included.
  v.raw = Path(buf);
  if (auto utf8 = utf16_to_utf8(as_u16(buf))) {
    v.state = EnvState::Set;
    v.utf8 = std::move(*utf8);
  } else {
    v.state = EnvState::Invalid;
  }
  return v;
}

void env_set(std::string_view name, std::optional<std::string_view> utf8) {
  std::wstring wname = widen(name);
  // A nullopt value passes nullptr, which deletes the variable.
  if (utf8) {
    ::SetEnvironmentVariableW(wname.c_str(), widen(*utf8).c_str());
  } else {
    ::SetEnvironmentVariableW(wname.c_str(), nullptr);
  }
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

bool process_running(std::uint32_t pid) {
  // The current process counts as running without opening a handle.
  if (pid == ::GetCurrentProcessId()) return true;
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to open
  // A process handle becomes signaled when the process ends, so a timeout on a zero wait means it
  // still runs.
  const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return running;
}

bool os_random(void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    // BCryptGenRandom takes a ULONG count, so larger requests are filled in ULONG_MAX-sized steps.
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(n, ULONG_MAX));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    p += chunk;
    n -= chunk;
  }
  return true;
}

double now_unix() {
  FILETIME ft;
  ::GetSystemTimePreciseAsFileTime(&ft);
  std::int64_t t = static_cast<std::int64_t>(ticks(ft)) - static_cast<std::int64_t>(kTicksTo1970);
  // Whole seconds and the leftover ticks are converted apart, so the fraction keeps 100 ns
  // resolution rather than being rounded inside one large double.
  return static_cast<double>(t / 10000000) + static_cast<double>(t % 10000000) / 1e7;
}

double now_monotonic() {
  // The counter frequency is read once; the static is set on the first call.
  static const double frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER c;
  ::QueryPerformanceCounter(&c);
  // Counter ticks over ticks per second give seconds from an unspecified start; only differences
  // mean anything.
  return static_cast<double>(c.QuadPart) / frequency;
}

std::int64_t standard_utc_offset_seconds() {
  TIME_ZONE_INFORMATION tz;
  if (::GetTimeZoneInformation(&tz) == TIME_ZONE_ID_INVALID) return 0;
  // Bias is minutes west, UTC = local + bias, so the sum is negated and scaled to seconds east;
  // e.g. Bias -60 with StandardBias 0 gives 3600.
  return -(static_cast<std::int64_t>(tz.Bias) + static_cast<std::int64_t>(tz.StandardBias)) * 60;
}

bool file_work_on_workers() {
  static const bool under_wine = [] {
    // The check is whether ntdll exports wine_get_version; it runs once per process.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  // Under Wine file work is kept off worker threads.
  return !under_wine;
}

std::optional<Path> module_dir() {
  HMODULE module = nullptr;
  // The address of module_anchor names whichever module holds this code, the DLL when linked into
  // one; UNCHANGED_REFCOUNT means the handle need not be freed.
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&module_anchor)), &module)) {
    return std::nullopt;
  }
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(module, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    // A result equal to the buffer size means the name was cut off; the buffer doubles, giving up
    // at 32768 units.
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    if (buf.size() >= 32768) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
  return Path(buf).parent_path();
}

std::optional<Path> user_cache_dir() {
  EnvValue local = env_get("LOCALAPPDATA");
  // Only an absolute LOCALAPPDATA is used; there is no further fallback.
  if (local.state == EnvState::Set && local.raw.is_absolute()) return local.raw;
  return std::nullopt;
}

}  // namespace kovra::platform
