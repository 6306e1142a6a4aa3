// A stand-in for tarnix-settings.exe in the desktop test: writes the
// arguments it was given (without its own name), as the C runtime split
// them, one JSON string a line, to fake-settings.txt beside itself.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring path(buf, n);
  path = path.substr(0, path.find_last_of(L'\\') + 1) + L"fake-settings.txt";
  std::string out;
  for (int i = 1; i < argc; ++i) {
    char utf8[4096];
    int len = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8, sizeof utf8, nullptr, nullptr);
    std::string a(utf8, len > 0 ? static_cast<std::size_t>(len - 1) : 0);
    out += "\"";
    for (char c : a) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\"\n";
  }
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return 2;
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  return 0;
}
