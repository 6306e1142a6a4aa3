// One library operation of the word-lookup window: sent to the engine
// server, or applied here (and saved) when no server runs. A server that
// runs but does not answer may still apply it and would later save over a
// local change, so then nothing is applied here and the failure is told.
#pragma once

#include <optional>

#include "kovra/base/platform.h"
#include "kovra/records/library.h"
#include "settings/server.h"

namespace kovra::settings {

Outcome library_op_with_fallback(ServerLink& link, const Op& op, const platform::Path& data_dir,
                                 const std::optional<platform::Path>& program_dir, double now);

}  // namespace kovra::settings
