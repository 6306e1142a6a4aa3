// Checks its environment against its arguments: NAME=VALUE (set to exactly
// that), NAME= (set and empty), -u NAME (not set). Exit code 0 when all hold.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

bool lookup(const std::wstring& name, std::wstring& value) {
  value.assign(32768, L'\0');
  ::SetLastError(ERROR_SUCCESS);
  DWORD n = ::GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
  if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
  value.resize(n);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i], value;
    if (a == L"-u" && i + 1 < argc) {
      std::wstring name = argv[++i];
      if (lookup(name, value)) {
        std::fwprintf(stderr, L"probe: %ls is set\n", name.c_str());
        ++failures;
      }
      continue;
    }
    std::size_t eq = a.find(L'=');
    std::wstring name = a.substr(0, eq), want = eq == std::wstring::npos ? L"" : a.substr(eq + 1);
    if (!lookup(name, value)) {
      std::fwprintf(stderr, L"probe: %ls is not set\n", name.c_str());
      ++failures;
    } else if (value != want) {
      std::fwprintf(stderr, L"probe: %ls has another value\n", name.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
