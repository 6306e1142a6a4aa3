// resident_harness: plays the engine server's side of the screenshot
// program's resident mode in the Wine tests.
//   owner PIDFILE STOPFILE  writes its process id to PIDFILE, holds the go
//                           event open (as the server does) and lives until
//                           STOPFILE exists
//   go                      sets the go event once
//   held                    exit 0 when some other process holds the
//                           resident mutex, 1 when nobody does
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr wchar_t kGo[] = L"Local\\TarnixShotGo";
constexpr wchar_t kResident[] = L"Local\\TarnixShotResident";

bool exists(const wchar_t* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring cmd = argv[1];
  if (cmd == L"owner" && argc == 4) {
    HANDLE go = ::CreateEventW(nullptr, FALSE, FALSE, kGo);
    if (!go) return 3;
    FILE* f = _wfopen(argv[2], L"w");
    if (!f) return 3;
    std::fprintf(f, "%lu\n", static_cast<unsigned long>(::GetCurrentProcessId()));
    std::fclose(f);
    while (!exists(argv[3])) ::Sleep(50);
    return 0;
  }
  if (cmd == L"go") {
    HANDLE go = ::CreateEventW(nullptr, FALSE, FALSE, kGo);
    if (!go || !::SetEvent(go)) return 1;
    ::CloseHandle(go);
    return 0;
  }
  if (cmd == L"held") {
    HANDLE m = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kResident);
    if (!m) return 1;
    const DWORD r = ::WaitForSingleObject(m, 0);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ::ReleaseMutex(m);
    ::CloseHandle(m);
    return r == WAIT_TIMEOUT ? 0 : 1;
  }
  return 2;
}
