/*
 * Starts a program detached and does not wait for it. It tries once breaking away from the host's
 * job and once without. It returns the process id of the first success, or an error naming the
 * path and the last attempt's system error.
 */
#include "launch.h"

#include <windows.h>

namespace kovra::tip {

Result<std::uint32_t> launch_detached(const platform::Path& program, std::span<const std::string> args,
                                      const platform::Path& folder) {
  // Relative paths are refused before any start is tried.
  if (!program.is_absolute()) return Error{"not an absolute path: " + platform::path_to_utf8(program)};
  const std::wstring app = program.wstring();
  const std::wstring dir = folder.wstring();
  const std::wstring line = platform::widen(command_line(program, args));
  DWORD last = 0;
  // Breaking away fails in a job that forbids it: then detached alone.
  for (DWORD flags :
       {static_cast<DWORD>(CREATE_BREAKAWAY_FROM_JOB | DETACHED_PROCESS), static_cast<DWORD>(DETACHED_PROCESS)}) {
    std::wstring cmd = line;  // CreateProcessW may write into it
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, flags, nullptr,
                       dir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
      return static_cast<std::uint32_t>(pi.dwProcessId);
    }
    last = GetLastError();
  }
  std::error_code ec(static_cast<int>(last), std::system_category());
  return Error{"start " + platform::path_to_utf8(program) + ": " + ec.message(), ec};
}

}  // namespace kovra::tip
