// Starting our own programs from the text service. A program is named only
// by its absolute path (the application name), never by a bare name that
// the system would look up in the host's folders; the command line repeats
// that path in quotation marks as argv[0].
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kovra/base/platform.h"
#include "kovra/base/result.h"

namespace kovra::tip {

// One argument as the C runtime's parser reads it back: bare when it has no
// blank or quotation mark, else quoted, backslashes doubled before a
// quotation mark.
std::string quote_argument(std::string_view arg);
// "<program>" followed by the quoted arguments, blank-separated. A path
// cannot hold a quotation mark, so argv[0] needs no escapes.
std::string command_line(const platform::Path& program, std::span<const std::string> args);

// Starts `program` (an absolute path) detached, breaking away from the host's
// job when the job allows it, with `folder` as its current folder and the
// host's environment; the new process id. The handles are closed at once:
// nothing waits for the program.
Result<std::uint32_t> launch_detached(const platform::Path& program, std::span<const std::string> args,
                                      const platform::Path& folder);

}  // namespace kovra::tip
