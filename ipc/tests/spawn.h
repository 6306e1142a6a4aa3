// Starting the test child process (ipc_test_child beside the test program).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kovra::ipc::test {

class Child {
 public:
  virtual ~Child() = default;
  // Waits for the end; the exit code, or -1 when it cannot be read.
  virtual int wait() = 0;
  virtual void kill() = 0;
};

// Starts ipc_test_child with these arguments; null when it cannot start.
std::unique_ptr<Child> start_child(const std::vector<std::string>& args);

}  // namespace kovra::ipc::test
