/*
 * Builds the process-wide EngineClient and KeyTimingLog over the real system, each seam a lambda
 * that forwards to pipes, files, the environment, process checks or clocks. engine() and
 * key_timing() create them on their first call and never delete them. Key timing lines are not
 * written at once: tip_log_later queues them under a mutex and asks the current thread's idle
 * queue to flush them. A key's handling therefore never waits for the log file.
 */
#include "engine.h"

#include <windows.h>
#include <psapi.h>

#include <mutex>
#include <string>
#include <vector>

#include "desktop/log.h"
#include "idle_win.h"
#include "ipc/pipe.h"
#include "ipc/switch_home.h"
#include "launch.h"
#include "module.h"

namespace kovra::tip {

void tip_log(std::string_view line) { desktop::log_write("tip.log", line); }

double unix_time_now() {
  double t = platform::now_unix();
  // Any value at or below zero, such as a time before 1970, becomes 0.
  return t > 0 ? t : 0.0;
}

double monotonic_ms() { return platform::now_monotonic() * 1000.0; }

namespace {

EngineSeams system_engine_seams() {
  EngineSeams s;
  s.pipe_name = [] { return ipc::pipe_name(); };
  s.connect = [](const std::string& name, double timeout) { return ipc::pipe_connect(name, timeout); };
  s.call = [](ipc::PipeConnection& c, const ipc::Request& r, double timeout) { return ipc::pipe_call(c, r, timeout); };
  s.launch = [](const platform::Path& program, const platform::Path& folder) {
    return launch_detached(program, {}, folder);
  };
  s.file_exists = [](const platform::Path& p) { return platform::file_meta(p).has_value(); };
  s.module_folder = []() -> std::optional<platform::Path> {
    platform::Path folder = module_folder();
    // An empty module folder is reported as no folder at all.
    if (folder.empty()) return std::nullopt;
    return folder;
  };
  s.data_dir = [] { return ipc::data_dir(); };
  s.open_processor = [](std::span<const platform::Path> dirs, const platform::Path& user) {
    return Processor::open(dirs, user);
  };
  s.env = [](std::string_view name) { return platform::env_get(name); };
  s.service_account = [] { return ipc::is_service_account(); };
  s.sandboxed = [] { return ipc::is_app_container() || ipc::is_below_medium_integrity(); };
  s.now = unix_time_now;
  s.log = tip_log;
  s.switch_home = []() -> std::shared_ptr<ipc::SwitchHome> {
    // Objects a sandboxed process makes are its own, not the user's.
    if (ipc::is_app_container() || ipc::is_below_medium_integrity()) return nullptr;
    auto home = ipc::switch_home_open(ipc::switch_home_name(ipc::pipe_name()));
    if (!home) tip_log("the user's switch home cannot be opened: switches chosen elsewhere are not followed");
    return home;
  };
  s.thread_id = [] { return static_cast<std::uint64_t>(GetCurrentThreadId()); };
  return s;
}

// The key timing log's lines wait here for the message loop's idle time:
// a key never waits for the log file. Whichever thread's loop is idle first
// writes every waiting line.
std::mutex g_later_mu;
std::vector<std::string> g_later_lines;

void write_later_lines() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(g_later_mu);
    // The lines are swapped out under the lock and written outside it, so other threads can queue
    // new lines during the write.
    lines.swap(g_later_lines);
  }
  for (const std::string& line : lines) tip_log(line);
}

void tip_log_later(std::string_view line) {
  {
    std::lock_guard lock(g_later_mu);
    g_later_lines.emplace_back(line);
  }
  // queued is per thread, so each thread has at most one flush waiting at a time. Lines that other
  // threads queue are written by whichever flush runs first.
  thread_local bool queued = false;
  if (queued) return;
  queued = true;
  run_when_idle([] {
    queued = false;
    write_later_lines();
  });
}

KeyTimingSeams system_timing_seams() {
  KeyTimingSeams s;
  s.now_ms = monotonic_ms;
  // The time in milliseconds since the current message was posted. Unsigned DWORD subtraction
  // keeps the result right even when the tick count wraps.
  s.queue_wait_ms = [] { return static_cast<std::uint32_t>(GetTickCount() - static_cast<DWORD>(GetMessageTime())); };
  s.working_set_bytes = []() -> std::optional<std::uint64_t> {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return std::nullopt;
    return static_cast<std::uint64_t>(pmc.WorkingSetSize);
  };
  s.path_label = [] { return std::string(engine().path_label()); };
  s.verbose = [] { return engine().flags().verbose_perf.load(std::memory_order_relaxed); };
  s.log = tip_log_later;
  return s;
}

}  // namespace

EngineClient& engine() {
  // A function-local static gives thread-safe construction on the first call. Since the pointer is
  // never deleted, no destructor runs at exit.
  static EngineClient* client = new EngineClient(system_engine_seams());
  return *client;
}

KeyTimingLog& key_timing() {
  static KeyTimingLog* log = new KeyTimingLog(system_timing_seams());
  return *log;
}

}  // namespace kovra::tip
