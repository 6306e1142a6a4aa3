/*
 * Starts a helper .exe beside the running module with CreateProcessW and keeps only its process
 * handle in a Child. wait blocks with no limit, stores the exit code and closes the handle, after
 * which further calls just return that code. kill and the destructor end the process with exit
 * code 99, and the destructor waits up to ten seconds before closing the handle.
 */
#include "testing/child.h"

#include <windows.h>

#include "kovra/base/platform.h"

namespace kovra::testing {
namespace {
class WinChild final : public Child {
 public:
  explicit WinChild(HANDLE h) : h_(h) {}
  ~WinChild() override {
    if (h_) {
      TerminateProcess(h_, 99);
      WaitForSingleObject(h_, 10000);
      CloseHandle(h_);
    }
  }
  int wait() override {
    if (!h_) return code_;
    WaitForSingleObject(h_, INFINITE);
    DWORD c = 0;
    if (GetExitCodeProcess(h_, &c)) code_ = static_cast<int>(c);
    CloseHandle(h_);
    h_ = nullptr;
    return code_;
  }
  void kill() override {
    if (h_) TerminateProcess(h_, 99);
  }

 private:
  HANDLE h_;
  int code_ = -1;
};

// Wraps a word in double quotes and puts a backslash before each quote inside it, leaving other
// backslashes as they are; example: a"b becomes "a\"b".
std::wstring quote(const std::wstring& s) {
  std::wstring out = L"\"";
  for (wchar_t c : s) {
    if (c == L'"') out += L'\\';
    out += c;
  }
  return out + L"\"";
}
}  // namespace

std::unique_ptr<Child> start_child(const std::string& program, const std::vector<std::string>& args) {
  auto dir = platform::module_dir();
  if (!dir) return nullptr;
  // ".exe" is appended to the name, and the same full path is both the application name and the
  // quoted first word of the command line.
  std::wstring exe = (*dir / platform::path_from_utf8(program + ".exe")).wstring();
  std::wstring cmd = quote(exe);
  for (const auto& a : args) cmd += L" " + quote(platform::path_from_utf8(a).wstring());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
  // The thread handle is not needed, so it is closed at once.
  CloseHandle(pi.hThread);
  return std::make_unique<WinChild>(pi.hProcess);
}

}  // namespace kovra::testing
