/*
 * Tests spawn_detached, the spawner hook set by set_thread_spawner, the Background<T> result
 * holder, and run_on_worker_or_here. set_thread_spawner returns the spawner it replaces, and each
 * test that installs one puts the previous one back, since later tests depend on that hook. Some
 * expectations branch on platform::file_work_on_workers(), because work there may run on the
 * caller's thread instead.
 */
#include "kovra/base/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kovra/base/platform.h"
#include "testing/hang_guard.h"

namespace kovra {
namespace {

// An exception thrown by a body is caught before it reaches the host, and the spawn still reports
// success. A null body is refused with false.
TEST(Threads, DefaultSpawnerRunsTheBodyAndContainsExceptions) {
  std::promise<int> done;
  auto result = done.get_future();
  ASSERT_TRUE(spawn_detached([] { throw std::runtime_error("must not reach the host"); }));
  ASSERT_TRUE(spawn_detached([&done] { done.set_value(7); }));
  // The wait is bounded by hang_guard, so a lost body fails the test instead of hanging it.
  ASSERT_EQ(result.wait_for(testing::hang_guard()), std::future_status::ready);
  EXPECT_EQ(result.get(), 7);
  EXPECT_FALSE(spawn_detached(nullptr));
}

// Threads that end while others start, as a server's clients come and go:
// every one of them runs its body once.
TEST(Threads, DetachedThreadsStartedWhileOthersEndAllRun) {
  constexpr int kRounds = 500;
  // Shared and captured by value, so the counter stays alive for any thread that finishes after
  // the loop.
  auto ran = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_TRUE(spawn_detached([] {}));
    ASSERT_TRUE(spawn_detached([ran] { ran->fetch_add(1); }));
  }
  EXPECT_TRUE(testing::wait_until([&] { return ran->load() == kRounds; })) << ran->load() << " of " << kRounds;
}

int g_hooked = 0;
// Runs the body on the calling thread and counts each call, so spawn_detached has returned only
// after the body has finished.
bool run_inline(ThreadBody body) {
  ++g_hooked;
  body();
  return true;
}

TEST(Threads, InstalledSpawnerStartsEveryThread) {
  g_hooked = 0;
  // Expecting nullptr shows that no earlier test left a spawner installed.
  ASSERT_EQ(set_thread_spawner(&run_inline), nullptr);
  bool ran = false;
  EXPECT_TRUE(spawn_detached([&] { ran = true; }));
  // The throwing body still reaches the hook and counts toward g_hooked, which makes 2 calls in
  // all.
  EXPECT_TRUE(spawn_detached([] { throw 1; }));  // contained before the spawner sees it
  EXPECT_EQ(set_thread_spawner(nullptr), &run_inline);
  EXPECT_TRUE(ran);
  EXPECT_EQ(g_hooked, 2);
}

// Stands for a platform where no thread can be started.
bool refuse(ThreadBody) { return false; }

// Holds each body until the test lets it run.
struct Held {
  // Both pointers must be set before spawn runs. Each body then waits on the gate inside a real
  // std::thread, kept in the vector so the test can join it.
  static inline std::latch* gate = nullptr;
  static inline std::vector<std::thread>* threads = nullptr;
  static bool spawn(ThreadBody body) {
    threads->emplace_back([b = std::move(body)] {
      gate->wait();
      b();
    });
    return true;
  }
};

TEST(Background, WorkerComputesAndTheOwnerWaitsForIt) {
  if (!platform::file_work_on_workers()) GTEST_SKIP() << "bodies run in place here";
  std::latch gate(1);
  std::vector<std::thread> threads;
  Held::gate = &gate;
  Held::threads = &threads;
  // Held is installed only for the two starts and restored right after, so later spawns use the
  // previous spawner.
  auto previous = set_thread_spawner(&Held::spawn);
  auto value = Background<int>::start([] { return 42; });
  auto thrown = Background<std::vector<int>>::start([]() -> std::vector<int> { throw std::runtime_error("x"); });
  set_thread_spawner(previous);
  EXPECT_FALSE(value.empty());
  EXPECT_FALSE(value.ready());
  EXPECT_EQ(value.get(), nullptr);
  // Releases the gate after 20 ms, so take must actually block until the held worker finishes.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.count_down();
  });
  EXPECT_EQ(value.take(), 42);  // waits for the held worker
  EXPECT_TRUE(value.empty());
  // A second take on an emptied holder gives T{}, here 0.
  EXPECT_EQ(value.take(), 0);
  // A body ending by an exception is done all the same, with T{}.
  EXPECT_EQ(thrown.take(), std::vector<int>{});
  // Joins every thread before gate and threads go out of scope, since the workers still refer to
  // them.
  opener.join();
  for (auto& t : threads) t.join();
}

TEST(Background, WithoutAThreadComputesHereOrStaysEmpty) {
  auto previous = set_thread_spawner(&refuse);
  int runs = 0;
  // With no thread available, the default choice computes the value on the caller's thread, so the
  // result is ready immediately.
  auto here = Background<int>::start([&] { return ++runs; });
  EXPECT_TRUE(here.ready());
  ASSERT_NE(here.get(), nullptr);
  EXPECT_EQ(*here.get(), 1);
  EXPECT_EQ(here.take(), 1);
  auto skipped = Background<int>::start([&] { return ++runs; }, WhenNoThread::LeaveEmpty);
  set_thread_spawner(previous);
  // Where file work stays on the caller's thread, even this one runs here.
  EXPECT_EQ(skipped.empty(), platform::file_work_on_workers());
  EXPECT_EQ(runs, platform::file_work_on_workers() ? 1 : 2);
}

TEST(Background, RunOnWorkerOrHere) {
  auto previous = set_thread_spawner(&refuse);
  int ran = 0;
  // Returns false when the body ran here, and the body has already run by the time the call
  // returns.
  EXPECT_FALSE(run_on_worker_or_here([&] { ++ran; }));
  EXPECT_EQ(ran, 1);
  set_thread_spawner(previous);
  std::promise<void> done;
  const bool on_worker = run_on_worker_or_here([&] { done.set_value(); });
  EXPECT_EQ(on_worker, platform::file_work_on_workers());
  EXPECT_EQ(done.get_future().wait_for(testing::hang_guard()), std::future_status::ready);
}

}  // namespace
}  // namespace kovra
