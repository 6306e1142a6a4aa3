/*
 * Writes crash records as small JSON files into the log folder, and installs the process hooks
 * that write them. crash_install_hook stores the module and version once, then sets a terminate
 * handler and the platform hook. The terminate handler, the platform hook and crash_fatal all
 * write through crash_record, which does nothing until that state is installed.
 */
#include "desktop/crash.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "desktop/log.h"
#include "kovra/base/dates.h"
#include "kovra/base/json.h"

namespace kovra::desktop {

std::string crash_short_location(std::string_view path, std::uint32_t line, std::uint32_t column) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  std::string kept = p;
  auto src = p.rfind("/src/");
  if (src != std::string::npos && src != 0) {
    auto slash = p.rfind('/', src - 1);
    if (slash != std::string::npos) kept = p.substr(slash + 1);
  }
  return kept + ":" + std::to_string(line) + ":" + std::to_string(column);
}

// Each quoted span becomes one three-byte "…", so text inside quotes never reaches the record:
// open 'a.txt' failed becomes open … failed. A quote left open drops the rest of the message
// without a mark.
std::string crash_exception_text(std::string_view message) {
  std::string reduced;
  char quote = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(message[i]);
    if (quote) {
      if (c == static_cast<unsigned char>(quote)) {
        reduced += "\xE2\x80\xA6";
        quote = 0;
      }
      continue;
    }
    if (c == '"' || c == '\'' || c == '`')
      quote = static_cast<char>(c);
    else if (c >= 0x20 && c <= 0x7e)
      reduced.push_back(static_cast<char>(c));
    // Bytes of non-ASCII characters and control characters are dropped.
  }
  // Collapse white space; then keep 120 characters ("…" counts as one).
  std::string out;
  std::size_t i = 0;
  while (i < reduced.size()) {
    while (i < reduced.size() && reduced[i] == ' ') ++i;
    std::size_t start = i;
    while (i < reduced.size() && reduced[i] != ' ') ++i;
    if (i > start) {
      if (!out.empty()) out.push_back(' ');
      out.append(reduced, start, i - start);
    }
  }
  // All other non-ASCII bytes were dropped, so only an inserted "…" can begin with 0xE2, and
  // stepping three bytes there never splits a character.
  std::size_t chars = 0, pos = 0;
  while (pos < out.size() && chars < 120) {
    pos += (static_cast<unsigned char>(out[pos]) == 0xE2) ? 3 : 1;
    ++chars;
  }
  out.resize(pos);
  return out;
}

Result<platform::Path> crash_write_report(const platform::Path& folder, std::string_view module,
                                          std::string_view version, std::string_view message, std::string_view location,
                                          std::int64_t unix_ms) {
  if (auto ec = platform::create_directories(folder); ec) return Error{"crash folder", ec};
  // Negative times count as zero. The clock part comes from the seconds within the day: 90061000
  // ms is 90061 s, 3661 s into the day, written 01:01:01Z.
  if (unix_ms < 0) unix_ms = 0;
  std::int64_t secs = unix_ms / 1000;
  std::int64_t tod = secs % 86400;
  char clock[32];
  std::snprintf(clock, sizeof clock, " %02lld:%02lld:%02lldZ", static_cast<long long>(tod / 3600),
                static_cast<long long>(tod / 60 % 60), static_cast<long long>(tod % 60));
  json::Value rec = json::Value::object();
  rec.set("exception", crash_exception_text(message));
  json::Value frames = json::Value::array();
  frames.push(std::string(module) + ": " + std::string(location));
  rec.set("frames", std::move(frames));
  rec.set("kind", "panic");
  rec.set("ts", utc_date_text(secs) + clock);
  rec.set("version", std::string(version));
  json::sort_keys(rec);
  std::string text = json::dump(rec);

  // Two failures of one process in one millisecond keep both records.
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::string base = "crash-" + std::to_string(unix_ms) + "-" + std::to_string(platform::process_id());
  platform::Path path = folder / platform::path_from_utf8(base + ".json");
  // Under the lock, the existence check and the write form one step for this process's threads; a
  // name already taken gets -2, -3 and so on.
  for (int n = 2; platform::file_meta(path); ++n)
    path = folder / platform::path_from_utf8(base + "-" + std::to_string(n) + ".json");
  if (auto ec = platform::write_file(path, text); ec) return Error{"crash record", ec};
  return path;
}

namespace {
struct HookState {
  std::string module;
  std::string version;
  bool installed = false;
};
// The state is allocated and never freed, so the hooks still find it while static objects are
// destroyed at exit.
HookState& hook_state() {
  static HookState* s = new HookState();
  return *s;
}
std::once_flag g_once;
std::terminate_handler g_previous = nullptr;

// The message is what() of a pending std::exception, and empty otherwise. The previous handler
// runs next, and abort follows in case it returns.
void terminate_hook() {
  std::string message;
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      message = ex.what();
    } catch (...) {
    }
  }
  crash_record(message, "", 0, 0);
  if (g_previous) g_previous();
  std::abort();
}
}  // namespace

void crash_install_platform_hook();  // crash_win.cpp / crash_posix.cpp

bool crash_fault_is_ours(std::uintptr_t address, std::uintptr_t image_base, std::uintptr_t image_size,
                         bool image_is_program) {
  if (image_is_program) return true;
  // Subtracting the base, rather than adding the size, cannot overflow: base 0x1000 with size
  // 0x500 accepts 0x14ff and rejects 0x1500.
  return address >= image_base && address - image_base < image_size;
}

void crash_record(std::string_view message, std::string_view file, std::uint32_t line, std::uint32_t column) {
  auto& s = hook_state();
  // Before crash_install_hook, or without a log folder, nothing is written; a failed write is
  // discarded and never reaches the caller.
  if (!s.installed) return;
  auto dir = log_dir();
  if (!dir) return;
  double now = platform::now_unix();
  std::int64_t ms = now > 0 ? static_cast<std::int64_t>(std::floor(now * 1000.0)) : 0;
  (void)crash_write_report(*dir, s.module, s.version, message, crash_short_location(file, line, column), ms);
}

void crash_install_hook(std::string_view module, std::string_view version) {
  std::call_once(g_once, [&] {
    auto& s = hook_state();
    s.module = std::string(module);
    s.version = std::string(version);
    // The state is complete before the terminate handler is set, so a failure during installation
    // already finds it installed.
    s.installed = true;
    g_previous = std::set_terminate(terminate_hook);
    crash_install_platform_hook();
  });
}

void crash_fatal(std::string_view message, const char* file, std::uint32_t line) {
  crash_record(message, file ? file : "", line, 0);
  std::fputs("fatal: ", stderr);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputs("\n", stderr);
  std::abort();
}

}  // namespace kovra::desktop
