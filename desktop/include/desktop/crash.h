// Crash records: one small JSON file per internal failure, written into the
// log folder before the failure proceeds, read back by the usage report.
//
// Name: "crash-<unix ms>-<pid>.json"; a second record of the same process in
// the same millisecond gets "-2", "-3", … before ".json" (the reader takes the
// milliseconds up to the first "-" after "crash-", so it still parses).
// Content: compact JSON, keys in byte order: exception (the message with
// quoted parts and non-ASCII removed, at most 120 characters), frames (one
// "module: short/location:line:col"), kind ("panic"), ts ("YYYY-MM-DD
// HH:MM:SSZ", UTC), version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kovra/base/platform.h"
#include "kovra/base/result.h"

namespace kovra::desktop {

// Installs the hook once per process (later calls do nothing): std::terminate,
// uncaught structured exceptions on Windows, and crash_fatal.
void crash_install_hook(std::string_view module, std::string_view version);

// The project's fatal-error path: writes the record (when the hook is
// installed) and aborts.
// The caller's file and line come from the compiler builtins rather than
// std::source_location, which clang 14 cannot compile with this standard
// library (the fuzz builds use clang); no column is recorded.
[[noreturn]] void crash_fatal(std::string_view message, const char* file = __builtin_FILE(),
                              std::uint32_t line = __builtin_LINE());

// Writes the record the hook would write for this failure, without aborting.
void crash_record(std::string_view message, std::string_view file, std::uint32_t line, std::uint32_t column);

Result<platform::Path> crash_write_report(const platform::Path& folder, std::string_view module,
                                          std::string_view version, std::string_view message, std::string_view location,
                                          std::int64_t unix_ms);
std::string crash_short_location(std::string_view path, std::uint32_t line, std::uint32_t column);
std::string crash_exception_text(std::string_view message);

}  // namespace kovra::desktop
