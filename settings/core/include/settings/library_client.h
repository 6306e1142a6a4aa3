// Changes to the user's word library: each one is a library operation that
// the engine server applies and saves. Only when no server runs at all is the
// operation applied here, on an input processor of our own, and saved.
//
// One writer at a time: a server that runs but is slow or busy may still
// apply the operation and later save its own state over ours, so it gets a
// failure the user can see ("try again") and nothing is applied here.
#pragma once

#include <optional>

#include "kovra/base/platform.h"
#include "kovra/input/processor.h"
#include "kovra/records/library.h"
#include "settings/server.h"

namespace kovra::settings {

// How long the server has to apply and save an operation once connected.
// Imports carry up to tens of thousands of words, so they get longer.
inline constexpr double kLibraryImportSeconds = 60.0;
double library_exchange_seconds(const Op& op);

// An input processor built the way the server builds its own: the models of
// local_model_dirs, the learned data of the data folder. Read afresh on every
// call.
Processor load_engine_locally(const platform::Path& data_dir, const std::optional<platform::Path>& program_dir);

// Sends the operation and returns the server's Outcome as it is (ok false
// included). When no server runs, applies it locally and saves; a save that
// fails makes the Outcome a failure. A server that could not be reached in
// time, did not answer or answered something unreadable gives an Outcome
// with ok false and a message for the user. `now`: Unix seconds.
Outcome send_library_op(ServerLink& link, const platform::Path& data_dir,
                        const std::optional<platform::Path>& program_dir, Op op, double now);

}  // namespace kovra::settings
