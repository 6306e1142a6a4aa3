#include "kovra/base/threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

namespace kovra {
namespace {

TEST(Threads, DefaultSpawnerRunsTheBodyAndContainsExceptions) {
  std::promise<int> done;
  auto result = done.get_future();
  ASSERT_TRUE(spawn_detached([] { throw std::runtime_error("must not reach the host"); }));
  ASSERT_TRUE(spawn_detached([&done] { done.set_value(7); }));
  ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(result.get(), 7);
  EXPECT_FALSE(spawn_detached(nullptr));
}

int g_hooked = 0;
bool run_inline(ThreadBody body) {
  ++g_hooked;
  body();
  return true;
}

TEST(Threads, InstalledSpawnerStartsEveryThread) {
  g_hooked = 0;
  ASSERT_EQ(set_thread_spawner(&run_inline), nullptr);
  bool ran = false;
  EXPECT_TRUE(spawn_detached([&] { ran = true; }));
  EXPECT_TRUE(spawn_detached([] { throw 1; }));  // contained before the spawner sees it
  EXPECT_EQ(set_thread_spawner(nullptr), &run_inline);
  EXPECT_TRUE(ran);
  EXPECT_EQ(g_hooked, 2);
}

}  // namespace
}  // namespace kovra
