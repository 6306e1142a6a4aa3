#include "idle_win.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "desktop/win/com_object.h"

namespace kovra::tip {
namespace {

struct IdleQueue {
  std::vector<IdleTask> tasks;
  UINT_PTR timer = 0;
};

IdleQueue& idle() {
  thread_local IdleQueue queue;
  return queue;
}

void CALLBACK on_idle_timer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  IdleQueue& q = idle();
  const bool ours = q.timer == id;
  if (ours) q.timer = 0;
  run_idle_tasks_now();
  if (ours) win::com_lock_module(false);
}

}  // namespace

void run_when_idle(IdleTask task) {
  IdleQueue& q = idle();
  q.tasks.push_back(std::move(task));
  if (q.timer) return;
  // A timer of the thread, not of a window: the text service may have no
  // window on this thread yet.
  q.timer = SetTimer(nullptr, 0, kIdleDelayMs, on_idle_timer);
  // Without a timer the tasks wait for the next one queued, or for
  // deactivation.
  if (q.timer) win::com_lock_module(true);
}

void run_idle_tasks_now() {
  // Tasks queued while these run wait for the next idle time.
  std::vector<IdleTask> tasks = std::exchange(idle().tasks, {});
  for (IdleTask& task : tasks) {
    try {
      task();
    } catch (...) {
      // An idle task lets nothing through into the host's message loop.
    }
  }
}

}  // namespace kovra::tip
