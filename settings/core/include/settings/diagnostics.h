// The diagnostics text: the product and its version, the Windows version,
// the data folder and the ends of the log files, bounded by a byte budget.
// The feedback upload attaches it; the about page copies a shorter one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "kovra/base/platform.h"

namespace kovra::settings {

// The budgets of the callers.
inline constexpr std::size_t kFeedbackDiagnosticsBudget = 400000;
inline constexpr std::size_t kCopyDiagnosticsBudget = 20000;

// The values of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion that the
// text names; none for a value that could not be read (the
// Windows side reads them: settings/win).
struct WindowsVersion {
  std::optional<std::string> product_name, display_version, release_id, current_build;
  std::optional<std::uint32_t> ubr;
};

// "Windows 11 23H2 (22631.3007)", with the defaults for what is missing.
std::string windows_version_line(const WindowsVersion& version);

// The last `budget` bytes of a file, read from its end (a log may be large:
// only the tail is read), cut after the first line feed among them when the
// file is longer than the budget and the tail holds one. None when the file
// cannot be opened or read.
std::optional<std::string> log_tail(const platform::Path& file, std::size_t budget);

// Never fails: what cannot be read is left out or given its default.
std::string diagnostics_text(const platform::Path& data_dir, std::size_t budget, const WindowsVersion& version,
                             const platform::Path& log_dir);

}  // namespace kovra::settings
