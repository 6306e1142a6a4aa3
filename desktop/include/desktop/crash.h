// Crash records: one small JSON file per internal failure, written into the
// log folder before the failure proceeds, read back by the usage report.
// Crash record names and content: see desktop/formats/crash.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kovra/base/platform.h"
#include "kovra/base/result.h"

namespace kovra::desktop {

// Installs the hook once per process (later calls do nothing): std::terminate,
// uncaught structured exceptions on Windows, and crash_fatal. The filter of
// structured exceptions is the whole process's: it records only faults of
// its own module (see crash_fault_is_ours) and hands every fault on to the
// filter installed before it, whose answer it returns.
void crash_install_hook(std::string_view module, std::string_view version);

// Whether a fault at `address` is the installing module's to record: its
// address lies in that module's image, or the module is the process's
// program, whose process it all is. A library loaded into another program
// answers only for its own code.
bool crash_fault_is_ours(std::uintptr_t address, std::uintptr_t image_base, std::uintptr_t image_size,
                         bool image_is_program);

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
