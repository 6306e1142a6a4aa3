// The one way the core starts a thread of its own.
//
// The core runs inside the text-service DLL, which is loaded into every
// application the user types into. A thread still running when that DLL is
// unloaded would execute unmapped code and take the host down with it, so the
// DLL installs a spawner that pins the module for the life of each thread
// (and releases it as the thread's last act). Programs that own their process
// keep the default spawner.
#pragma once

#include <functional>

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

// The default: a std::thread, detached.
bool spawn_std_thread(ThreadBody body);

}  // namespace kovra
