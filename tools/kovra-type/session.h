// One typing session of kovra-type: pipe requests in, one JSON answer per
// request out, exactly as the server would write them.
#pragma once

#include <iosfwd>
#include <optional>
#include <string_view>

#include "ipc/wire.h"
#include "kovra/input/processor.h"

namespace kovra::type_tool {

// The answer to one request, through the server's request handler. `quit` is
// set by Quit (the learned data is then saved).
ipc::Response answer(Processor& p, const ipc::Request& request, bool& quit);

// Reads request lines until the end of input or Quit; writes one compact
// JSON answer line per request; a line that is not a request gets the
// reader's message on `err`. Saves at the end. Answers the exit status: 1
// when a line was refused, else 0.
int run(Processor& p, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace kovra::type_tool
