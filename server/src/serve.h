// The server's clients: the accept loop that gives each connection a thread,
// and one connection's life: frames in, requests answered under the engine
// lock, frames out.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "ipc/pipe.h"
#include "ipc/wire.h"
#include "state.h"

namespace kovra::server {

// A client that has not yet sent a typing request (the settings program, a
// --quit, a stray local program) must send each frame within this time, so
// that it cannot hold a thread for ever. Typing clients idle as long as their
// application lives.
inline constexpr double kNonTypingReadSeconds = 60.0;
inline constexpr double kTypingReadSeconds = std::numeric_limits<double>::infinity();
// Once a frame has begun, its rest must come within this time, typing or not:
// a client that stops inside a frame must not hold its thread.
inline constexpr double kFrameRestSeconds = 5.0;
// A client must take each answer within this time.
inline constexpr double kAnswerWriteSeconds = 5.0;

// The read times of a connection (tests shorten them).
struct ReadLimits {
  double non_typing_frame_seconds = kNonTypingReadSeconds;
  double frame_rest_seconds = kFrameRestSeconds;
};

struct ServeHooks {
  // Answers a request on the processor; called with the engine lock held.
  std::function<ipc::Response(Processor&, const ipc::Request&, double now)> handle;
  // The pretty usage-report text of TelemetryPreview; called without locks.
  std::function<std::string()> telemetry_preview;
  // A line for server.log.
  std::function<void(const std::string&)> log;
  // Ends the process (exit code 0); called with the engine lock held, after
  // the final save and the answer, so no request is served after the save.
  std::function<void()> exit_process;
  std::function<double()> now_unix;
  std::function<double()> now_monotonic;
  ReadLimits limits;
};

bool is_typing_request(const ipc::Request& request);

// Serves the connected client of `client` until it closes, a read, decode or
// write fails, or Quit. The caller holds the connection's ClientSlot.
void serve_client(ServerState& state, ipc::PipeInstance& client, const ServeHooks& hooks);

// Serves clients for ever: waits for one on `instance`, gives it a thread
// running serve_client while fewer than `cap` are served (past the cap its
// pipe is closed at once), and waits on a new instance of `name`. Failures
// are logged and retried. `hooks` must outlive every client thread.
[[noreturn]] void accept_loop(ServerState& state, std::unique_ptr<ipc::PipeInstance> instance, const std::string& name,
                              const ServeHooks& hooks, std::int64_t cap = kMaxClients);

}  // namespace kovra::server
