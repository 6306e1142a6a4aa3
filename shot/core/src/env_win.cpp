#include <windows.h>

#include "shot/outputs.h"

namespace shot {

// From the process environment itself (not the C runtime's copy, which
// misses changes made after start).
std::optional<std::filesystem::path> env_path(const char* name) {
  std::wstring wname(name, name + std::char_traits<char>::length(name));
  const DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n <= 1) return std::nullopt;
  std::wstring value(n, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  if (got == 0 || got >= n) return std::nullopt;
  value.resize(got);
  return std::filesystem::path(value);
}

}  // namespace shot
