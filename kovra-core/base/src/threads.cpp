#include "kovra/base/threads.h"

#include <atomic>
#include <memory>
#include <utility>

#include "kovra/base/platform.h"

namespace kovra {

namespace {
std::atomic<ThreadSpawner> g_spawner{nullptr};
}  // namespace

bool spawn_detached(ThreadBody body) {
  if (!body) return false;
  // An exception escaping a thread function terminates the host process.
  ThreadBody guarded = [b = std::move(body)]() {
    try {
      b();
    } catch (...) {
    }
  };
  ThreadSpawner s = g_spawner.load(std::memory_order_acquire);
  return s ? s(std::move(guarded)) : spawn_system_thread(std::move(guarded));
}

ThreadSpawner set_thread_spawner(ThreadSpawner spawner) {
  return g_spawner.exchange(spawner, std::memory_order_acq_rel);
}

bool run_on_worker_or_here(ThreadBody body) {
  if (!body) return false;
  if (platform::file_work_on_workers()) {
    // Shared with the worker: a spawner that could not start it hands
    // nothing back, and the body must then run here.
    auto shared = std::make_shared<ThreadBody>(std::move(body));
    if (spawn_detached([shared] { (*shared)(); })) return true;
    body = std::move(*shared);
  }
  body();
  return false;
}

}  // namespace kovra
