#include "desktop/log.h"

#include <windows.h>

#include <cstdio>

#include "kovra/base/dates.h"

namespace kovra::desktop {

LocalDateTime local_date_time(double unix_seconds) {
  double s = unix_seconds > 0 ? unix_seconds : 0;
  ULONGLONG ticks = static_cast<ULONGLONG>(s * 1e7) + 116444736000000000ULL;
  FILETIME ft{static_cast<DWORD>(ticks & 0xffffffffu), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{}, lt{};
  if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &lt))
    return {"0000-00-00", "000000"};
  char h[16];
  std::snprintf(h, sizeof h, "%02u%02u%02u", lt.wHour, lt.wMinute, lt.wSecond);
  return {date_text({lt.wYear, lt.wMonth, lt.wDay}), h};
}

std::string current_exe_name() {
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  if (n == 0 || n >= 32768) return "";
  platform::Path p(std::wstring(buf, n));
  return platform::path_to_utf8(p.filename());
}

bool append_to_file(const platform::Path& path, std::string_view bytes) {
  // FILE_APPEND_DATA alone makes every write land at the end of the file,
  // atomically with respect to other appenders.
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Some implementations find the end and write in two steps; a lock over the
  // whole file keeps two processes' lines from landing on the same offset.
  OVERLAPPED whole{};
  BOOL locked = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
  DWORD put = 0;
  BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  if (locked) UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(h);
  return ok && put == bytes.size();
}

}  // namespace kovra::desktop
