// Starting our own programs from the text service. A program is named only
// by its absolute path (the application name), never by a bare name that
// the system would look up in the host's folders; the command line repeats
// that path in quotation marks as argv[0].
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "desktop/command_line.h"
#include "kovra/base/platform.h"
#include "kovra/base/result.h"

namespace kovra::tip {

using desktop::command_line;
using desktop::quote_argument;

// Starts `program` (an absolute path) detached, breaking away from the host's
// job when the job allows it, with `folder` as its current folder and the
// host's environment; the new process id. The handles are closed at once:
// nothing waits for the program.
Result<std::uint32_t> launch_detached(const platform::Path& program, std::span<const std::string> args,
                                      const platform::Path& folder);

}  // namespace kovra::tip
