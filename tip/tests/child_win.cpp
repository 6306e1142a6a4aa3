// Started by launch_win_test: writes its arguments (one a line) and its
// current folder into the file named by its first argument.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::wstring text;
  wchar_t cwd[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
  text += L"cwd=" + std::wstring(cwd, n) + L"\n";
  for (int i = 2; i < argc; ++i) text += L"arg=" + std::wstring(argv[i]) + L"\n";
  int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr, nullptr);
  // Written under another name first, so that the test never reads half.
  std::wstring tmp = std::wstring(argv[1]) + L".tmp";
  HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 3;
  DWORD put = 0;
  WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &put, nullptr);
  CloseHandle(h);
  return MoveFileExW(tmp.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
