/*
 * Puts the settings program's System interface on Win32 calls: the module folder, opening a path
 * through the shell, starting the system explorer, UTF-16 clipboard text and the clock. Free
 * functions read the Windows version values from the registry for the diagnostics text, and split
 * the process command line into UTF-8 arguments.
 */
#include "system_win.h"

#include <shellapi.h>

#include "kovra/base/text.h"

namespace kovra::settings {

std::optional<platform::Path> WinSystem::program_dir() {
  auto dir = platform::module_dir();
  if (!dir || dir->empty()) return std::nullopt;
  return dir;
}

bool WinSystem::shell_open(const platform::Path& path) {
  auto r = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a value of 32 or less when it fails, so only values above 32 count as
  // success.
  return r > 32;
}

void WinSystem::start_explorer(const std::string& args) {
  // The explorer of the Windows folder by its full path: a bare "explorer"
  // would be looked for in the current folder first.
  wchar_t windows[MAX_PATH];
  UINT n = ::GetWindowsDirectoryW(windows, MAX_PATH);
  // A zero means the call failed, and a result of MAX_PATH or more means the buffer was too small;
  // in both cases nothing is started.
  if (n == 0 || n >= MAX_PATH) return;
  std::wstring exe = std::wstring(windows, n) + L"\\explorer.exe";
  std::wstring cmd = L"\"" + exe + L"\"";
  if (!args.empty()) cmd += L" " + platform::widen(args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets a buffer it can change; the handles
  // are closed at once and the process is not waited for.
  if (::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
}

void WinSystem::set_clipboard_text(std::string_view utf8) {
  const std::u16string text = utf8_to_utf16(utf8);
  if (!::OpenClipboard(nullptr)) return;
  ::EmptyClipboard();
  // The size includes the terminating null, so "hi" takes 3 units of 2 bytes, 6 bytes in all.
  const SIZE_T bytes = (text.size() + 1) * sizeof(char16_t);
  if (HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* p = ::GlobalLock(mem)) {
      std::memcpy(p, text.c_str(), bytes);
      ::GlobalUnlock(mem);
      // Once SetClipboardData succeeds the clipboard owns the memory, so it is freed only when
      // that call fails.
      if (!::SetClipboardData(CF_UNICODETEXT, mem)) ::GlobalFree(mem);
    } else {
      ::GlobalFree(mem);
    }
  }
  ::CloseClipboard();
}

double WinSystem::now_unix() { return platform::now_unix(); }

namespace {

// A string value read into a buffer of 512 bytes: a longer value (or one of
// another type) counts as unreadable.
std::optional<std::string> registry_string(HKEY key, const wchar_t* name) {
  wchar_t buffer[256];
  DWORD bytes = sizeof buffer;
  if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS) return std::nullopt;
  // The byte count includes the stored null; a value "Pro" returns 8 bytes, 4 units, and is
  // trimmed to 3.
  std::size_t length = bytes / sizeof(wchar_t);
  while (length > 0 && buffer[length - 1] == L'\0') --length;
  return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
}

std::optional<std::uint32_t> registry_dword(HKEY key, const wchar_t* name) {
  DWORD value = 0;
  DWORD bytes = sizeof value;
  if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

}  // namespace

WindowsVersion read_windows_version() {
  WindowsVersion v;
  HKEY key = nullptr;
  // If the key cannot be opened, every field of the version stays empty.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
    return v;
  v.product_name = registry_string(key, L"ProductName");
  v.display_version = registry_string(key, L"DisplayVersion");
  v.release_id = registry_string(key, L"ReleaseId");
  v.current_build = registry_string(key, L"CurrentBuild");
  v.ubr = registry_dword(key, L"UBR");
  ::RegCloseKey(key);
  return v;
}

std::string machine_diagnostics_text(const platform::Path& data_dir, std::size_t budget) {
  return diagnostics_text(data_dir, budget, read_windows_version(), log_folder());
}

std::vector<std::string> command_line_arguments() {
  std::vector<std::string> args;
  int n = 0;
  // A null result gives no arguments; the array is freed with LocalFree once every argument has
  // been converted.
  if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &n)) {
    for (int i = 0; i < n; ++i) {
      std::wstring_view a(argv[i]);
      args.push_back(utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(a.data()), a.size())));
    }
    ::LocalFree(argv);
  }
  return args;
}

}  // namespace kovra::settings
