// Detached threads elsewhere: a std::thread, detached.
#include "kovra/base/threads.h"

#include <system_error>
#include <thread>

namespace kovra {

bool spawn_system_thread(ThreadBody body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;  // no thread resources: the caller degrades
  }
}

}  // namespace kovra
