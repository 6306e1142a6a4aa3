/*
 * Starts a helper program that sits beside the running module and wraps its process id in a Child.
 * The first wait stores the exit code, and later calls return that stored code. A child still
 * running when the object is destroyed is sent SIGKILL and then reaped.
 */
#include "testing/child.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "kovra/base/platform.h"

extern char** environ;

namespace kovra::testing {
namespace {
class PosixChild final : public Child {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  ~PosixChild() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  int wait() override {
    if (pid_ <= 0) return code_;
    int status = 0;
    // Example: exit(3) gives 3, and death by SIGKILL (signal 9) gives 128 + 9 = 137; if waitpid
    // fails, code_ keeps its value, which starts at -1.
    if (::waitpid(pid_, &status, 0) == pid_) code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // pid_ is cleared even when waitpid fails, so later waits return code_ and kill and the
    // destructor do nothing.
    pid_ = 0;
    return code_;
  }
  void kill() override {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }

 private:
  pid_t pid_;
  int code_ = -1;
};
}  // namespace

std::unique_ptr<Child> start_child(const std::string& program, const std::vector<std::string>& args) {
  auto dir = platform::module_dir();
  if (!dir) return nullptr;
  std::string exe = (*dir / program).string();
  std::vector<char*> argv{exe.data()};
  // The strings are copied because posix_spawn takes non-const char*, and they must live until the
  // call returns.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The child inherits this process's environment; a failed spawn returns null instead of a Child.
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return nullptr;
  return std::make_unique<PosixChild>(pid);
}

}  // namespace kovra::testing
