// Work the key path leaves to the application thread's message loop: file
// reads and writes that a key must not wait for. It runs from a thread
// timer, and the system hands out WM_TIMER only when the thread's queue holds
// no input and no posted message, so it runs between keys, never inside one.
#pragma once

#include <functional>

namespace kovra::tip {

using IdleTask = std::function<void()>;

// How long a queued task waits at least, in milliseconds.
inline constexpr unsigned kIdleDelayMs = 20;

// Queues `task` on the calling thread, to run when its message loop is next
// idle. While a task waits, the module reports itself in use, so that it is
// not unloaded under its own timer.
void run_when_idle(IdleTask task);
// Runs the calling thread's queued tasks now, and ends the timer that waited
// for them: for deactivation, after which the thread's loop may never be idle
// again. Once they ran, the module is no longer in use for them.
void run_idle_tasks_now();

}  // namespace kovra::tip
