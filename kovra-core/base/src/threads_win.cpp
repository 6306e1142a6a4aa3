// Detached threads on Windows, started by the system itself (see
// spawn_system_thread in threads.h for why not through std::thread).
#include "kovra/base/threads.h"

#include <windows.h>

#include <memory>
#include <new>

namespace kovra {
namespace {

DWORD WINAPI system_thread_entry(void* param) {
  std::unique_ptr<ThreadBody> body(static_cast<ThreadBody*>(param));
  (*body)();
  return 0;
}

}  // namespace

bool spawn_system_thread(ThreadBody body) {
  auto* start = new (std::nothrow) ThreadBody(std::move(body));
  if (!start) return false;
  HANDLE h = ::CreateThread(nullptr, 0, system_thread_entry, start, 0, nullptr);
  if (!h) {
    delete start;
    return false;  // no thread resources: the caller degrades
  }
  ::CloseHandle(h);
  return true;
}

}  // namespace kovra
