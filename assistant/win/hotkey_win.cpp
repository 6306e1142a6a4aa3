// The screenshot hotkey thread: a thread hotkey (WM_HOTKEY arrives as a
// thread message), a 2 s thread timer that guarantees a turn, and the turns
// of HotkeyTurns over the calls below.
#include "assistant/hotkey.h"

#include <windows.h>

#include <optional>
#include <string>
#include <thread>

#include "assistant_win.h"
#include "desktop/log.h"
#include "kovra/base/text.h"
#include "kovra/base/threads.h"

namespace kovra::server {

// FORMAT_MESSAGE_ALLOCATE_BUFFER makes FormatMessageW allocate the text, which is why it is freed
// with LocalFree. Trailing line breaks, blanks and full stops are stripped. A code the system has
// no text for gives "error " followed by the number.
std::string win_error_text(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string desc;
  if (n && text) desc.assign(reinterpret_cast<const char16_t*>(text), n);
  if (text) LocalFree(text);
  while (!desc.empty() && (desc.back() == u'\n' || desc.back() == u'\r' || desc.back() == u' ' || desc.back() == u'.'))
    desc.pop_back();
  if (desc.empty()) return "error " + std::to_string(code);
  return utf16_to_utf8_lossy(desc);
}

namespace {

void hotkey_log(const std::string& line) { desktop::log_write("server.log", line); }

// Wraps the OS calls that HotkeyTurns drives. The hotkey has id 1 and is registered with no
// window, so it arrives as a thread message. The screenshot program is started either as a tracked
// resident, woken through the named event, or as an untracked plain run.
class WinHotkeyOs final : public HotkeyOs {
 public:
  explicit WinHotkeyOs(std::wstring shot) : shot_(std::move(shot)) {
    // An auto-reset event that starts unset. Its name in the Local namespace lets another process
    // in the same session open the same event.
    go_ = CreateEventW(nullptr, FALSE, FALSE, L"Local\\TarnixShotGo");
    if (go_ == INVALID_HANDLE_VALUE) go_ = nullptr;
  }

  std::optional<std::string> register_hotkey(const HotkeySpec& spec) override {
    if (RegisterHotKey(nullptr, 1, spec.modifiers | kModNoRepeat, spec.key)) return std::nullopt;
    return win_error_text(GetLastError());
  }
  void unregister_hotkey() override { UnregisterHotKey(nullptr, 1); }
  bool has_go_event() override { return go_ != nullptr; }

  // A zero-timeout wait shows whether the resident has ended. Once it has, its handles are closed
  // and resident_ is cleared, so a later start_resident can begin a new one.
  bool resident_alive() override {
    if (!resident_) return false;
    if (WaitForSingleObject(resident_->hProcess, 0) == WAIT_TIMEOUT) return true;
    close_resident();
    return false;
  }

  std::optional<std::string> start_resident() override {
    // The resident gets this process's id on its command line and runs at below-normal priority.
    auto started = start(L" --resident " + std::to_wstring(GetCurrentProcessId()), BELOW_NORMAL_PRIORITY_CLASS);
    if (!started) return win_error_text(GetLastError());
    resident_ = *started;
    return std::nullopt;
  }

  void stop_resident(bool wait) override {
    if (!resident_) return;
    // Ends the resident with exit code 1. Waiting for it to be gone happens only when the caller
    // asks.
    TerminateProcess(resident_->hProcess, 1);
    if (wait) WaitForSingleObject(resident_->hProcess, INFINITE);
    close_resident();
  }

  void signal_resident() override {
    if (!resident_) return;
    // Lets the resident's process take the foreground once the event wakes it.
    AllowSetForegroundWindow(GetProcessId(resident_->hProcess));
    SetEvent(go_);
    // It captures and ends by itself; the next turns no longer follow it.
    close_resident();
  }

  std::optional<std::string> start_plain() override {
    // The plain run is not tracked, so any process may take the foreground, and both handles are
    // closed at once.
    AllowSetForegroundWindow(ASFW_ANY);
    auto started = start(L"", 0);
    if (!started) return win_error_text(GetLastError());
    CloseHandle(started->hThread);
    CloseHandle(started->hProcess);
    return std::nullopt;
  }

 private:
  // The program by its absolute path; the path is quoted as argv[0] and
  // the arguments (our own, no quoting needed) follow.
  std::optional<PROCESS_INFORMATION> start(const std::wstring& args, DWORD flags) {
    std::wstring line = L"\"" + shot_ + L"\"" + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(shot_.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si, &pi))
      return std::nullopt;
    return pi;
  }
  void close_resident() {
    CloseHandle(resident_->hThread);
    CloseHandle(resident_->hProcess);
    resident_.reset();
  }

  std::wstring shot_;
  HANDLE go_ = nullptr;
  std::optional<PROCESS_INFORMATION> resident_;
};

// Reads the settings under the engine lock. It gives nullopt when screenshots are off, and
// otherwise the configured hotkey.
std::optional<std::string> desired_hotkey(ServerState& state) {
  std::lock_guard lock(state.engine);
  const Settings& s = state.processor.settings;
  if (!s.screenshot_enabled) return std::nullopt;
  return s.screenshot_hotkey;
}

void screenshot_hotkey_thread(ServerState& state, platform::Path exe_folder) {
  const platform::Path shot = exe_folder / "tarnix-shot.exe";
  WinHotkeyOs os(shot.wstring());
  HotkeyTurns turns(os, platform::path_to_utf8(shot), hotkey_log);
  // Only wakes the loop; thread messages are never dispatched.
  SetTimer(nullptr, 0, 2000, nullptr);
  for (;;) {
    turns.turn(desired_hotkey(state));
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // 0 means WM_QUIT and -1 an error; either way the turns are wound down before the thread
    // returns.
    if (got == 0 || got == -1) {
      turns.quit();
      return;
    }
    if (msg.message == WM_HOTKEY) turns.pressed();
  }
}

}  // namespace

// The detached thread holds state by reference, so the ServerState must outlive it; exe_folder is
// copied.
void start_screenshot_hotkey(ServerState& state, const platform::Path& exe_folder) {
  (void)spawn_detached([&state, exe_folder] { screenshot_hotkey_thread(state, exe_folder); });
}

}  // namespace kovra::server
