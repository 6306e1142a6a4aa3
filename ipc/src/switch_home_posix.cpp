// Without a session of Windows processes to share it, a home is shared by
// the name within this process: enough for the native tests, where several
// clients and a server live in one process.
#include "ipc/switch_home.h"

#include <map>
#include <mutex>

namespace kovra::ipc {

std::shared_ptr<SwitchHome> switch_home_open(const std::string& name) {
  static std::mutex mu;
  static std::map<std::string, std::shared_ptr<SwitchHome>> homes;
  std::lock_guard lock(mu);
  std::shared_ptr<SwitchHome>& home = homes[name];
  if (!home) home = SwitchHome::of_this_process();
  return home;
}

}  // namespace kovra::ipc
