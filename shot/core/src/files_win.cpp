/*
 * Replaces a file on Windows in the same way: a new temporary file beside the target, written in
 * chunks, flushed, then moved over the target with MoveFileExW. A Win32 error maps to a FileError
 * reason plus the system's own message. The test budget works as in the POSIX version and reports
 * ERROR_DISK_FULL once it is spent.
 */
#include "shot/files.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace shot {

namespace {

// The bytes the test budget still allows; unset means unlimited.
std::optional<std::size_t> g_write_budget;

// Documented as 1295; MinGW's headers lack it.
constexpr DWORD kDiskQuotaExceeded = 1295;

// Several codes share one reason: a sharing violation and a lock violation both show as the file
// being in use.
FileError::Reason reason_of(DWORD code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded:
    case ERROR_NOT_ENOUGH_QUOTA:
      return FileError::Reason::DiskFull;
    case ERROR_ACCESS_DENIED:
      return FileError::Reason::AccessDenied;
    case ERROR_WRITE_PROTECT:
      return FileError::Reason::WriteProtected;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return FileError::Reason::InUse;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return FileError::Reason::NoFolder;
    case ERROR_FILE_TOO_LARGE:
      return FileError::Reason::TooLarge;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return FileError::Reason::BadName;
    default:
      return FileError::Reason::Other;
  }
}

// The system's description in the user's language, without the line break
// and full stop it ends with.
std::string system_text(DWORD code) {
  // With ALLOCATE_BUFFER the system allocates the text and stores its pointer in text, and
  // LocalFree releases it.
  wchar_t* text = nullptr;
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = n && text ? std::wstring(text, n) : std::wstring();
  if (text) ::LocalFree(text);
  // Trailing CR, LF, spaces, ASCII full stops and the ideographic full stop U+3002 are stripped,
  // so messages in Chinese are trimmed as well.
  while (!w.empty() &&
         (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.' || w.back() == L'\x3002'))
    w.pop_back();
  if (w.empty()) return {};
  // The first call measures the UTF-8 length and the second fills the buffer.
  const int len = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(len > 0 ? static_cast<std::size_t>(len) : 0, '\0');
  if (len > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), len, nullptr, nullptr);
  return out;
}

FileError error(FileError::Step step, DWORD code) { return FileError{step, reason_of(code), code, system_text(code)}; }

// Writes everything; the last error on failure.
DWORD write_all(HANDLE file, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Capping each WriteFile at 1 MiB keeps the chunk within a DWORD.
    std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 20);
    if (g_write_budget) {
      if (*g_write_budget == 0) return ERROR_DISK_FULL;
      chunk = std::min(chunk, *g_write_budget);
    }
    DWORD wrote = 0;
    if (!::WriteFile(file, bytes.data() + done, static_cast<DWORD>(chunk), &wrote, nullptr)) return ::GetLastError();
    // A call that succeeds but writes nothing would loop forever, so it ends as a write fault.
    if (wrote == 0) return ERROR_WRITE_FAULT;
    if (g_write_budget) *g_write_budget -= wrote;
    done += wrote;
  }
  return ERROR_SUCCESS;
}

}  // namespace

void set_write_budget_for_testing(std::optional<std::size_t> bytes) { g_write_budget = bytes; }

std::optional<FileError> replace_file_with(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // A short name of our own in the chosen folder: a rename within one
  // volume, and no longer than the chosen path.
  const std::wstring stem = L"~tarnix-shot-" + std::to_wstring(::GetCurrentProcessId());
  std::filesystem::path temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  // CREATE_NEW fails on an existing name, so up to 100 names are tried. FILE_SHARE_READ lets other
  // programs read the file, but not write to it, while it is open.
  for (int n = 0; file == INVALID_HANDLE_VALUE; ++n) {
    temp = path.parent_path() / (stem + (n ? L"-" + std::to_wstring(n) : std::wstring()) + L".tmp");
    file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    const DWORD code = ::GetLastError();
    if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || n == 99)
      return error(FileError::Step::Create, code);
  }
  DWORD code = write_all(file, bytes);
  // The buffers are flushed before the move. A failed close replaces only a success.
  if (code == ERROR_SUCCESS && !::FlushFileBuffers(file)) code = ::GetLastError();
  if (!::CloseHandle(file) && code == ERROR_SUCCESS) code = ::GetLastError();
  if (code != ERROR_SUCCESS) {
    ::DeleteFileW(temp.c_str());
    return error(FileError::Step::Write, code);
  }
  // REPLACE_EXISTING overwrites the target, and WRITE_THROUGH returns only once the move is on
  // disk. On any failure the temporary file is deleted.
  if (!::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    code = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return error(FileError::Step::Replace, code);
  }
  return std::nullopt;
}

}  // namespace shot
