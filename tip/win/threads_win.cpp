/*
 * Starts detached threads that keep the module holding `pinned_entry` loaded until they finish.
 * `spawn_pinned_thread` takes a module reference and hands it, with the body, to `pinned_entry`,
 * which runs and destroys the body before releasing that reference.
 */
#include "threads_win.h"

#include <memory>
#include <new>

namespace kovra::tip {
namespace {

struct ThreadStart {
  ThreadBody body;
  HMODULE pin;
};

DWORD WINAPI pinned_entry(void* param) {
  HMODULE pin;
  {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(param));
    pin = start->pin;
    start->body();
  }  // the body's own code runs in this module too: it goes before the pin
  // Releasing the module and exiting in one call means the thread never returns into code that may
  // already be unloaded.
  FreeLibraryAndExitThread(pin, 0);
}

}  // namespace

bool spawn_pinned_thread(ThreadBody body) {
  HMODULE pin = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&pinned_entry), &pin))
    return false;
  auto* start = new (std::nothrow) ThreadStart{std::move(body), pin};
  if (!start) {
    // Every failure path gives back the reference taken above.
    FreeLibrary(pin);
    return false;
  }
  HANDLE h = CreateThread(nullptr, 0, pinned_entry, start, 0, nullptr);
  if (!h) {
    delete start;
    FreeLibrary(pin);
    return false;
  }
  CloseHandle(h);
  return true;
}

}  // namespace kovra::tip
