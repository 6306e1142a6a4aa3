// Threads of the text service: the library is loaded into applications and
// may be unloaded while a thread of ours still runs, so every thread holds a
// reference to the module and gives it back as its very last act.
#pragma once

#include <windows.h>

#include "kovra/base/threads.h"

namespace kovra::tip {

// The spawner installed for the whole library (kovra::set_thread_spawner).
bool spawn_pinned_thread(ThreadBody body);

}  // namespace kovra::tip
