// Holds every thread that the code under test starts until the test lets
// them run: what the typing path answers while a worker has not finished is
// then exact, with no timing involved.
#pragma once

#include <cstddef>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "kovra/base/threads.h"

namespace kovra::testing {

class HeldThreads {
 public:
  HeldThreads() : previous_(set_thread_spawner(&hold)) {}
  // Whatever is still held runs before the spawner is given back, so that no
  // shared state is left waiting for a worker that never comes.
  ~HeldThreads() {
    release();
    set_thread_spawner(previous_);
  }
  HeldThreads(const HeldThreads&) = delete;
  HeldThreads& operator=(const HeldThreads&) = delete;

  // Bodies waiting to run.
  std::size_t held() const {
    std::lock_guard<std::mutex> lock(mu());
    return queue().size();
  }
  // Runs every held body on a thread of its own and joins them; bodies they
  // start are held and run in turn, until none is left.
  void release() {
    for (;;) {
      std::vector<ThreadBody> now;
      {
        std::lock_guard<std::mutex> lock(mu());
        now.swap(queue());
      }
      if (now.empty()) return;
      std::vector<std::thread> threads;
      for (ThreadBody& b : now) threads.emplace_back(std::move(b));
      for (std::thread& t : threads) t.join();
    }
  }

 private:
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::vector<ThreadBody>& queue() {
    static std::vector<ThreadBody> q;
    return q;
  }
  static bool hold(ThreadBody body) {
    std::lock_guard<std::mutex> lock(mu());
    queue().push_back(std::move(body));
    return true;
  }

  ThreadSpawner previous_;
};

}  // namespace kovra::testing
