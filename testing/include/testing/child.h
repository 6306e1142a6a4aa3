// Child processes of the multi-process tests: a helper program built beside
// the test program, started with arguments and waited for or killed.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kovra::testing {

class Child {
 public:
  virtual ~Child() = default;
  // Waits for the end; the exit code, or -1 when it cannot be read.
  virtual int wait() = 0;
  virtual void kill() = 0;
};

// Starts `program` (its file name without ".exe") from the test program's
// folder with these arguments; null when it cannot start.
std::unique_ptr<Child> start_child(const std::string& program, const std::vector<std::string>& args);

}  // namespace kovra::testing
