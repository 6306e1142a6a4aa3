// envrun [NAME=VALUE | NAME= | -u NAME]... -- program [args...]
//
// Sets (an empty value included) and removes environment variables of this
// process, starts the program with that environment, waits for it and exits
// with its exit code. A program given as an absolute Unix path is translated
// to its Windows name when running under Wine, so build scripts can pass the
// paths they know.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The quoting the C runtime's argument parser undoes: backslashes are literal
// unless they precede a quotation mark.
void append_quoted(std::wstring& cmd, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd.push_back(L'"');
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      cmd.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      cmd.append(backslashes * 2 + 1, L'\\');
    } else {
      cmd.append(backslashes, L'\\');
    }
    cmd.push_back(arg[i]);
  }
  cmd.push_back(L'"');
}

std::wstring windows_name(const std::wstring& program) {
  if (program.empty() || program[0] != L'/') return program;
  using ToDos = WCHAR* (*)(const char*);
  auto to_dos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (!to_dos) return program;
  int n = ::WideCharToMultiByte(CP_UTF8, 0, program.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string unix_path(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, program.c_str(), -1, unix_path.data(), n, nullptr, nullptr);
  WCHAR* dos = to_dos(unix_path.c_str());
  if (!dos) return program;
  std::wstring out(dos);
  ::HeapFree(::GetProcessHeap(), 0, dos);
  return out;
}

// The system's words for an error, so that a failed start in a test's output
// says why without a table at hand; empty when it has none.
std::wstring error_text(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring out(text ? text : L"", n);
  if (text) ::LocalFree(text);
  while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r' || out.back() == L' ')) out.pop_back();
  return out;
}

int usage() {
  std::fputws(L"usage: envrun [NAME=VALUE | NAME= | -u NAME]... -- program [args...]\n", stderr);
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int i = 1;
  for (; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--") {
      ++i;
      break;
    }
    if (a == L"-u") {
      if (++i >= argc) return usage();
      ::SetEnvironmentVariableW(argv[i], nullptr);
      continue;
    }
    std::size_t eq = a.find(L'=');
    if (eq == std::wstring::npos || eq == 0) return usage();
    if (!::SetEnvironmentVariableW(a.substr(0, eq).c_str(), a.substr(eq + 1).c_str())) {
      std::fwprintf(stderr, L"envrun: cannot set %ls (error %lu)\n", a.c_str(), ::GetLastError());
      return 2;
    }
  }
  if (i >= argc) return usage();

  std::wstring program = windows_name(argv[i]);
  std::wstring cmd;
  append_quoted(cmd, program);
  for (int k = i + 1; k < argc; ++k) {
    cmd.push_back(L' ');
    append_quoted(cmd, argv[k]);
  }

  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    const DWORD error = ::GetLastError();
    std::fwprintf(stderr, L"envrun: cannot start %ls (error %lu: %ls)\n", program.c_str(), error,
                  error_text(error).c_str());
    return 127;
  }
  ::CloseHandle(pi.hThread);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}
