// The one way the core starts a thread of its own.
//
// The core runs inside the text-service DLL, which is loaded into every
// application the user types into. A thread still running when that DLL is
// unloaded would execute unmapped code and take the host down with it, so the
// DLL installs a spawner that pins the module for the life of each thread
// (and releases it as the thread's last act). Programs that own their process
// keep the default spawner.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kovra/base/platform.h"

namespace kovra {

using ThreadBody = std::function<void()>;

// Starts `body` on a new detached thread; true when the thread was started.
// A spawner must run the body exactly once when it answers true, and never
// when it answers false.
using ThreadSpawner = bool (*)(ThreadBody body);

// Starts a detached thread through the installed spawner. The body never
// lets an exception out of the thread.
bool spawn_detached(ThreadBody body);

// Installs a spawner (nullptr restores the default) and answers the previous
// one. Set it once at start, before anything can spawn.
ThreadSpawner set_thread_spawner(ThreadSpawner spawner);

// The default: a detached thread of the system's own. On Windows it is not a
// std::thread: MinGW's thread layer under std::thread races when detached
// threads end while others start (a new thread was seen to begin with no
// argument and crash, or never to run at all), so there the system starts it.
bool spawn_system_thread(ThreadBody body);

// Runs `body` on a detached worker when file work may run on workers and a
// thread starts; otherwise here, before it answers. True when a worker took
// it. Under Wine every body runs here: its file layer was seen to spin
// forever in a file-attribute query after file work overlapped with worker
// threads.
bool run_on_worker_or_here(ThreadBody body);

// What Background does when no thread can be started for its body.
enum class WhenNoThread {
  ComputeHere,  // the body runs in place, before start answers
  LeaveEmpty,   // nothing runs: the Background stays empty and may be started again
};

// A value computed on a worker for an owner that takes it later. The body
// runs on a detached thread through spawn_detached, or in place where file
// work stays on the caller's thread (see run_on_worker_or_here). The value is
// marked done however the body ends, so nobody waits forever: a worker's body
// that ends by an exception leaves T{} (in place, the exception reaches the
// caller). The worker shares the state with the owner; dropping the
// Background leaves the worker to finish alone.
template <typename T>
class Background {
 public:
  Background() = default;

  template <typename Body>
  static Background start(Body body, WhenNoThread no_thread = WhenNoThread::ComputeHere) {
    Background b;
    b.state_ = std::make_shared<State>();
    if (platform::file_work_on_workers()) {
      // Shared with the worker: a spawner that could not start it hands
      // nothing back, and the body may still have to run here.
      auto shared = std::make_shared<Body>(std::move(body));
      if (spawn_detached([state = b.state_, shared] { state->compute(*shared); })) return b;
      if (no_thread == WhenNoThread::LeaveEmpty) return {};
      b.state_->compute(*shared);
      return b;
    }
    b.state_->compute(body);
    return b;
  }

  // Nothing started, or the value was taken.
  bool empty() const { return !state_; }
  // The value is there: taking it does not wait.
  bool ready() const { return state_ && state_->done.load(std::memory_order_acquire); }
  // The value once it is there, without waiting (null before); it stays
  // until taken.
  const T* get() const { return ready() ? &state_->value : nullptr; }
  // Takes the value, waiting for the worker when it is still running; T{}
  // when empty. The Background is empty afterwards.
  T take() {
    if (!state_) return T{};
    std::shared_ptr<State> s = std::move(state_);
    state_.reset();
    if (!s->done.load(std::memory_order_acquire)) {
      std::unique_lock<std::mutex> lock(s->mu);
      s->cv.wait(lock, [&] { return s->done.load(std::memory_order_relaxed); });
    }
    return std::move(s->value);
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::atomic<bool> done{false};
    T value{};

    template <typename Body>
    void compute(Body& body) {
      // Done however the body ends.
      struct Finish {
        State& s;
        ~Finish() {
          std::lock_guard<std::mutex> lock(s.mu);
          s.done.store(true, std::memory_order_release);
          s.cv.notify_all();
        }
      } finish{*this};
      value = body();
    }
  };
  std::shared_ptr<State> state_;
};

}  // namespace kovra
