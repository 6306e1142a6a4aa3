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
  // One of ours that is no longer the queue's was given back already.
  if (idle().timer != id) {
    KillTimer(nullptr, id);
    return;
  }
  run_idle_tasks_now();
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
  IdleQueue& q = idle();
  // What the timer waited for runs here: it goes, and the module is no longer
  // in use for it. Left running, it would hold the module until the loop is
  // next idle, which after deactivation may be never (the thread ends, and
  // its timer with it, the count still held).
  const UINT_PTR timer = std::exchange(q.timer, 0);
  if (timer) KillTimer(nullptr, timer);
  // Tasks queued while these run wait for the next idle time, on a timer of
  // their own.
  std::vector<IdleTask> tasks = std::exchange(q.tasks, {});
  for (IdleTask& task : tasks) {
    try {
      task();
    } catch (...) {
      // An idle task lets nothing through into the host's message loop.
    }
  }
  tasks.clear();  // what the tasks held goes before the module may
  if (timer) win::com_lock_module(false);
}

}  // namespace kovra::tip
