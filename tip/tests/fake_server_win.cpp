// A stranger that takes the engine server's pipe name first, for the Wine
// tests of the text service: it serves nobody and tells what reached it.
//
//   tip_fake_server low|foreign READY_FILE STOP_FILE
//
// low:     the pipe a process below medium integrity makes: Windows labels the
//          objects of such a process at its own low level, and the process
//          can set no higher label. Wine lowers no process (it accepts a
//          lowered level and goes on reporting the old one) and labels
//          nothing by itself, so the program sets the low label itself.
// foreign: the pipe of another account's process, which owns it (here
//          LocalSystem), labelled as our server labels its own.
//
// The pipe name follows TARNIX_DATA as the server's does. READY_FILE is made
// once the name is taken; the program ends when STOP_FILE exists (or after
// five minutes). Each connection is read until its client closes it, and one
// line tells how many bytes came: "fake: connection N: B bytes".
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <string>

#include "ipc/pipe.h"
#include "kovra/base/platform.h"

namespace {

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Waits for an overlapped operation, checking for the stop file; false when
// it is time to stop.
bool wait_for(HANDLE event, const std::wstring& stop, ULONGLONG until) {
  while (WaitForSingleObject(event, 100) == WAIT_TIMEOUT) {
    if (exists(stop) || GetTickCount64() > until) return false;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace kovra;
  if (argc != 4) return 2;
  const std::wstring kind = argv[1], ready = argv[2], stop = argv[3];
  const std::string sid = ipc::user_sid();
  const std::string dacl = "D:P(A;;GA;;;SY)(A;;GA;;;" + sid + ")(A;;GRGW;;;AC)(A;;GRGW;;;S-1-15-2-2)";
  std::string sddl;
  if (kind == L"low")
    sddl = "O:" + sid + dacl + "S:(ML;;NW;;;LW)";
  else if (kind == L"foreign")
    sddl = "O:SY" + dacl + "S:(ML;;;;;ME)";
  else
    return 2;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(platform::widen(sddl).c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr))
    return 3;
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), sd, FALSE};
  const std::string name = ipc::pipe_name();
  const std::wstring wname = platform::widen(name);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const ULONGLONG until = GetTickCount64() + 300'000;
  auto make = [&] {
    return CreateNamedPipeW(wname.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0,
                            &sa);
  };
  HANDLE pipe = make();
  if (pipe == INVALID_HANDLE_VALUE) return 4;
  say("fake: serving " + name);
  HANDLE f = CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  for (int connections = 1;; ++connections) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    ResetEvent(event);
    bool connected = ConnectNamedPipe(pipe, &ov) || GetLastError() == ERROR_PIPE_CONNECTED;
    if (!connected && GetLastError() == ERROR_IO_PENDING) {
      if (!wait_for(event, stop, until)) {
        CancelIoEx(pipe, &ov);
        break;
      }
      DWORD ignored = 0;
      connected = GetOverlappedResult(pipe, &ov, &ignored, FALSE);
    }
    // The next instance first: the name is never free for a real server.
    HANDLE next = make();
    if (next == INVALID_HANDLE_VALUE) return 4;
    std::size_t bytes = 0;
    for (bool open = connected; open;) {
      char buf[4096];
      OVERLAPPED rov{};
      rov.hEvent = event;
      ResetEvent(event);
      DWORD got = 0;
      if (!ReadFile(pipe, buf, sizeof buf, nullptr, &rov) && GetLastError() != ERROR_IO_PENDING) break;
      if (!wait_for(event, stop, until)) {
        CancelIoEx(pipe, &rov);
        GetOverlappedResult(pipe, &rov, &got, TRUE);
        break;
      }
      open = GetOverlappedResult(pipe, &rov, &got, FALSE) && got > 0;
      bytes += open ? got : 0;
    }
    if (connected) say("fake: connection " + std::to_string(connections) + ": " + std::to_string(bytes) + " bytes");
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
    pipe = next;
    if (exists(stop) || GetTickCount64() > until) break;
  }
  CloseHandle(pipe);
  LocalFree(sd);
  return 0;
}
