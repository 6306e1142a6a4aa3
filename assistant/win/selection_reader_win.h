// The worker that reads selections for the look-up thread: the hook only
// sends it the point where a selection ended, and it asks the application
// (UI Automation, then a focused Edit control) off the hook's thread, since
// a read may wait on a hung application.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>

#include "assistant/lookup.h"

namespace kovra::server {

struct UiaChannel;

// Closes the channel when the look-up is switched off.
class UiaSender {
 public:
  explicit UiaSender(std::shared_ptr<UiaChannel> c);
  UiaSender(const UiaSender&) = delete;
  UiaSender& operator=(const UiaSender&) = delete;
  ~UiaSender();
  void send(Point p);

 private:
  std::shared_ptr<UiaChannel> channel_;
};

// The icon window's handle, for the worker's messages.
struct IconCell {
  std::mutex mutex;
  HWND icon = nullptr;
  HWND get() {
    std::lock_guard lock(mutex);
    return icon;
  }
};

// The worker's newest find, taken by the look-up thread on kNewSelection.
extern PendingSelection g_pending;

// Starts the worker; it ends when the channel closes.
std::shared_ptr<UiaChannel> lookup_start_uia_worker(std::shared_ptr<IconCell> cell);

}  // namespace kovra::server
