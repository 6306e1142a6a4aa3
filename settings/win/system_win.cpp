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
  return r > 32;
}

void WinSystem::start_explorer(const std::string& args) {
  // The explorer of the Windows folder by its full path: a bare "explorer"
  // would be looked for in the current folder first.
  wchar_t windows[MAX_PATH];
  UINT n = ::GetWindowsDirectoryW(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  std::wstring exe = std::wstring(windows, n) + L"\\explorer.exe";
  std::wstring cmd = L"\"" + exe + L"\"";
  if (!args.empty()) cmd += L" " + platform::widen(args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
}

void WinSystem::set_clipboard_text(std::string_view utf8) {
  const std::u16string text = utf8_to_utf16(utf8);
  if (!::OpenClipboard(nullptr)) return;
  ::EmptyClipboard();
  const SIZE_T bytes = (text.size() + 1) * sizeof(char16_t);
  if (HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* p = ::GlobalLock(mem)) {
      std::memcpy(p, text.c_str(), bytes);
      ::GlobalUnlock(mem);
      if (!::SetClipboardData(CF_UNICODETEXT, mem)) ::GlobalFree(mem);
    } else {
      ::GlobalFree(mem);
    }
  }
  ::CloseClipboard();
}

double WinSystem::now_unix() { return platform::now_unix(); }

}  // namespace kovra::settings
