// The one log writer of the text service and the server.
// Log lines and files: see desktop/formats/log.md.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "kovra/base/platform.h"

namespace kovra::desktop {

inline constexpr std::int64_t kLogSizeLimit = 67108864;
inline constexpr double kLogRetentionSeconds = 518400;

struct LocalDateTime {
  std::string date;  // YYYY-MM-DD
  std::string time;  // HHMMSS
};
// The local date and time of a Unix time (times before 1970 count as 1970);
// "0000-00-00"/"000000" when the conversion fails.
LocalDateTime local_date_time(double unix_seconds);

// The clock of a writer; tests give a fake one.
struct LogClock {
  std::function<double()> now;                 // Unix seconds
  std::function<LocalDateTime(double)> local;  // local calendar of a time
};
LogClock system_log_clock();

// The line as written (without opening any file).
std::string log_line(double unix_seconds, std::uint32_t pid, std::string_view exe, std::string_view text);
// The current executable's file name; "" when unknown.
std::string current_exe_name();

class LogWriter {
 public:
  explicit LogWriter(LogClock clock = system_log_clock()) : clock_(std::move(clock)) {}
  // Appends one line to folder/name, rotating and cleaning up first as the
  // day and size require. Never fails towards the caller.
  void write(const platform::Path& folder, const std::string& name, std::string_view text);

 private:
  LogClock clock_;
  std::mutex mu_;
  std::map<std::string, std::string> last_date_;
};

// Renames folder/name to its first free rotated name for the tag.
void log_rotate(const platform::Path& folder, const std::string& name, const std::string& tag);
// Renames folder/name to its day-tagged name when last modified on another day.
void log_rotate_stale(const platform::Path& folder, const std::string& today, const std::string& name,
                      const std::function<LocalDateTime(double)>& local);
// Deletes dated logs whose date sorts before `cutoff` (YYYY-MM-DD).
void log_delete_old(const platform::Path& folder, const std::string& cutoff);

// The log folder (LOCALAPPDATA/Tarnix); none when LOCALAPPDATA is unset.
std::optional<platform::Path> log_dir();
// The process-wide writer into log_dir(); nothing when LOCALAPPDATA is unset.
void log_write(const std::string& name, std::string_view text);

// Appends bytes to a file in one write (created when missing; shared for
// reading, writing and deletion). False when it could not be opened or written.
bool append_to_file(const platform::Path& path, std::string_view bytes);

}  // namespace kovra::desktop
