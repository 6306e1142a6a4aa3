// Share modes do the protecting: while we hold either file, others may read
// it but neither write nor delete it.
#include "installer_io.h"

#include <windows.h>

namespace kovra::update::io {

namespace {
std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }
// Maps the system's failure value to kNoHandle, so callers on both platforms test against the same
// sentinel.
Handle from(HANDLE h) { return h == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<Handle>(h); }
HANDLE to(Handle h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

Handle create_exclusive(const platform::Path& path, std::error_code& ec) {
  // CREATE_ALWAYS replaces any existing file; FILE_SHARE_READ without FILE_SHARE_WRITE or
  // FILE_SHARE_DELETE lets other opens read the file but not write, delete or rename it while h is
  // held.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) ec = last_error();
  return from(h);
}

Handle open_held(const platform::Path& path, std::error_code& ec) {
  // The same share mode as the partial file, so the finished installer cannot be changed or
  // removed until close.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) ec = last_error();
  return from(h);
}

std::error_code write_all(Handle h, const char* data, std::size_t n) {
  while (n > 0) {
    // Each call takes at most 0x10000000 bytes so the count fits a DWORD; data moves by written,
    // not chunk, so a short write continues from where it stopped.
    DWORD chunk = n > 0x10000000u ? 0x10000000u : static_cast<DWORD>(n), written = 0;
    if (!::WriteFile(to(h), data, chunk, &written, nullptr)) return last_error();
    data += written;
    n -= written;
  }
  return {};
}

std::size_t read_some(Handle h, char* buf, std::size_t n, std::error_code& ec) {
  // One call, capped like write_all; a request above the cap returns at most that many bytes, and
  // a successful read of 0 bytes marks the end.
  DWORD chunk = n > 0x10000000u ? 0x10000000u : static_cast<DWORD>(n), got = 0;
  if (!::ReadFile(to(h), buf, chunk, &got, nullptr)) {
    ec = last_error();
    return 0;
  }
  return got;
}

void close(Handle h) {
  if (h != kNoHandle) ::CloseHandle(to(h));
}

}  // namespace kovra::update::io
