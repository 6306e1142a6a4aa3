// Command lines for starting our own programs. A program is named by its
// absolute path; every argument is quoted so that the C runtime's parser
// reads it back as exactly one argument, whatever text it holds (a word
// selected in another application among them).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "kovra/base/platform.h"

namespace kovra::desktop {

// One argument as the C runtime's parser reads it back: bare when it has no
// blank or quotation mark, else quoted, backslashes doubled before a
// quotation mark.
std::string quote_argument(std::string_view arg);
// "<program>" followed by the quoted arguments, blank-separated. A path
// cannot hold a quotation mark, so argv[0] needs no escapes.
std::string command_line(const platform::Path& program, std::span<const std::string> args);

}  // namespace kovra::desktop
