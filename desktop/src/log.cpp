/*
 * Appends log lines to files in the log folder through a process-wide LogWriter, rotating files by
 * day and by size and deleting dated files past the retention time. Each write first checks, under
 * a lock, whether it is the first line of the day under that name. If it is, a stale file is
 * renamed by its modified day and old dated files are removed; otherwise an oversized file is
 * renamed with the date and time.
 */
#include "desktop/log.h"

#include <algorithm>
#include <cstdio>

namespace kovra::desktop {

std::string log_line(double t, std::uint32_t pid, std::string_view exe, std::string_view text) {
  // Zero, negative and NaN times are all written as 0.000.
  if (!(t > 0)) t = 0;
  char head[64];
  std::snprintf(head, sizeof head, "%.3f [%u ", t, static_cast<unsigned>(pid));
  std::string line = head;
  line.append(exe);
  line += "] ";
  line.append(text);
  line += '\n';
  return line;
}

LogClock system_log_clock() {
  return LogClock{[] { return platform::now_unix(); }, [](double t) { return local_date_time(t); }};
}

namespace {
std::string stem_of(const std::string& name) {
  // app.log has the stem app; a name without .log is its own stem.
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".log") == 0) return name.substr(0, name.size() - 4);
  return name;
}
}  // namespace

void log_rotate(const platform::Path& folder, const std::string& name, const std::string& tag) {
  std::string stem = stem_of(name);
  platform::Path candidate = folder / platform::path_from_utf8(stem + "-" + tag + ".log");
  // An existing rotated name gets -2, -3 and so on, so earlier rotations are never overwritten.
  for (std::uint64_t n = 2; platform::file_meta(candidate); ++n)
    candidate = folder / platform::path_from_utf8(stem + "-" + tag + "-" + std::to_string(n) + ".log");
  (void)platform::replace_file(folder / platform::path_from_utf8(name), candidate);
}

void log_rotate_stale(const platform::Path& folder, const std::string& today, const std::string& name,
                      const std::function<LocalDateTime(double)>& local) {
  auto meta = platform::file_meta(folder / platform::path_from_utf8(name));
  if (!meta) return;
  std::string day = local(static_cast<double>(meta->mtime_ms) / 1000.0).date;
  if (day != today) log_rotate(folder, name, day);
}

void log_delete_old(const platform::Path& folder, const std::string& cutoff) {
  auto entries = platform::list_dir(folder);
  if (!entries) return;
  for (const auto& e : *entries) {
    std::string name = platform::path_to_utf8(e.filename());
    // Only names whose ten characters after the first dash look like YYYY-MM-DD are considered.
    // Those characters are compared as text against the cutoff, which orders them the same way as
    // the dates.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".log") != 0) continue;
    std::string stem = name.substr(0, name.size() - 4);
    auto dash = stem.find('-');
    if (dash == std::string::npos) continue;
    // Ten characters that are ten bytes: a non-ASCII name is never a date.
    std::string date = stem.substr(dash + 1, 10);
    if (date.size() != 10 || date[4] != '-') continue;
    if (std::any_of(date.begin(), date.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) continue;
    if (date < cutoff) (void)platform::remove_file(folder / e.filename());
  }
}

void LogWriter::write(const platform::Path& folder, const std::string& name, std::string_view text) {
  (void)platform::create_directories(folder);
  double now = clock_.now();
  LocalDateTime lt = clock_.local(now);
  platform::Path path = folder / platform::path_from_utf8(name);
  auto meta = platform::file_meta(path);
  bool oversized = meta && meta->length > kLogSizeLimit;
  bool first_of_day = false;
  {
    std::lock_guard lock(mu_);
    auto it = last_date_.find(name);
    // Rotation by size happens only on a later write of the same day. The first write under a name
    // in this process, or of a new day, rotates by modified day instead.
    if (it != last_date_.end() && it->second == lt.date) {
      if (oversized) log_rotate(folder, name, lt.date + "-" + lt.time);
    } else {
      last_date_[name] = lt.date;
      first_of_day = true;
    }
  }
  if (first_of_day) {
    log_rotate_stale(folder, lt.date, name, clock_.local);
    // shot.log is also rotated by day whenever another name starts its day.
    if (name != "shot.log") log_rotate_stale(folder, lt.date, "shot.log", clock_.local);
    log_delete_old(folder, clock_.local(now - kLogRetentionSeconds).date);
  }
  (void)append_to_file(path, log_line(clock_.now(), platform::process_id(), current_exe_name(), text));
}

std::optional<platform::Path> log_dir() {
  auto env = platform::env_get("LOCALAPPDATA");
  if (env.state == platform::EnvState::Unset) return std::nullopt;
  return env.raw / "Tarnix";
}

void log_write(const std::string& name, std::string_view text) {
  auto dir = log_dir();
  if (!dir) return;
  static LogWriter* writer = new LogWriter();  // lives for the whole process, even during exit
  writer->write(*dir, name, text);
}

}  // namespace kovra::desktop
