// A stand-in for tarnix-shot.exe in the desktop test: speaks the screenshot
// program's side of the resident protocol and notes what happened to it,
// one line each, in fake-shot.log beside itself:
//   "resident <server pid> <own pid>" when started resident,
//   "signalled <own pid>" when the event woke it (it then ends),
//   "server gone <own pid>" when the server ended first,
//   "plain <own pid>" when started without arguments.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::wstring log_path() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring p(buf, n);
  return p.substr(0, p.find_last_of(L'\\') + 1) + L"fake-shot.log";
}

void note(const std::string& line) {
  // Several fakes may write at once: one append of the whole line.
  HANDLE h = CreateFileW(log_path().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::string self = std::to_string(GetCurrentProcessId());
  if (argc < 3 || std::wstring(argv[1]) != L"--resident") {
    note("plain " + self);
    return 0;
  }
  const DWORD server_pid = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  note("resident " + std::to_string(server_pid) + " " + self);
  HANDLE server = OpenProcess(SYNCHRONIZE, FALSE, server_pid);
  HANDLE go = CreateEventW(nullptr, FALSE, FALSE, L"Local\\TarnixShotGo");
  HANDLE one = CreateMutexW(nullptr, FALSE, L"Local\\TarnixShotResident");
  if (!server || !go || !one) {
    note("broken " + self);
    return 2;
  }
  // Only one resident waits on the event at a time.
  HANDLE first[2] = {one, server};
  if (WaitForMultipleObjects(2, first, FALSE, INFINITE) != WAIT_OBJECT_0) {
    note("server gone " + self);
    return 0;
  }
  HANDLE wait[2] = {go, server};
  const DWORD got = WaitForMultipleObjects(2, wait, FALSE, INFINITE);
  ReleaseMutex(one);
  note(got == WAIT_OBJECT_0 ? "signalled " + self : "server gone " + self);
  return 0;
}
