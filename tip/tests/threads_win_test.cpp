/*
 * Checks spawn_pinned_thread: the body runs exactly once and the thread then ends. It also checks
 * that spawn_pinned_thread can be installed as the spawner behind spawn_detached. All waits are
 * bounded at 10 s, so a broken thread fails the test instead of hanging it.
 */
#include "threads_win.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kovra::tip {
namespace {

// The thread ends by giving its pin back (FreeLibraryAndExitThread): it must
// end, having run its body once.
TEST(PinnedThreads, RunTheBodyOnceAndGiveTheModuleBack) {
  HANDLE ran = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> runs{0};
  DWORD thread_id = 0;
  // The body signals ran, then blocks on go, so the test can open the thread by id while it still
  // exists.
  ASSERT_TRUE(spawn_pinned_thread([&] {
    thread_id = GetCurrentThreadId();
    ++runs;
    SetEvent(ran);
    WaitForSingleObject(go, 10000);
  }));
  ASSERT_EQ(WaitForSingleObject(ran, 10000), WAIT_OBJECT_0);
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, thread_id);
  ASSERT_NE(thread, nullptr);
  SetEvent(go);
  // Released, the thread must end on its own.
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(runs.load(), 1);
  CloseHandle(thread);
  CloseHandle(go);
  CloseHandle(ran);
}

TEST(PinnedThreads, ServeAsTheCoreSpawner) {
  // set_thread_spawner returns the previous spawner, which is restored at the end for later tests.
  ThreadSpawner before = set_thread_spawner(&spawn_pinned_thread);
  HANDLE ran = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(spawn_detached([ran] { SetEvent(ran); }));
  EXPECT_EQ(WaitForSingleObject(ran, 10000), WAIT_OBJECT_0);
  CloseHandle(ran);
  set_thread_spawner(before);
}

}  // namespace
}  // namespace kovra::tip
