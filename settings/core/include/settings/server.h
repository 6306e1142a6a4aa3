// What the settings window asks of the engine server, over the one pipe
// client of ipc/: 0.5 s to connect, then 5 s for the maintenance requests
// (ClearLearned, ResetStats) and 10 s for requests answered with a text.
// Every outcome is told apart, so that a failure is never shown as done: the
// server is not running, it runs but could not be reached or did not answer,
// or it answered.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ipc/pipe.h"
#include "ipc/wire.h"
#include "kovra/base/platform.h"
#include "kovra/base/result.h"

namespace kovra::settings {

inline constexpr double kConnectSeconds = 0.5;
inline constexpr double kMaintenanceSeconds = 5.0;
inline constexpr double kTextRequestSeconds = 10.0;

// Opens a connection to the engine server.
class ServerLink {
 public:
  virtual ~ServerLink() = default;
  virtual Result<ipc::PipeConnection> connect(double timeout_s) = 0;
};
// The real server of this user and session (ipc::pipe_name).
std::unique_ptr<ServerLink> pipe_server_link();

enum class Reach {
  NotRunning,   // no server owns the pipe
  Unreachable,  // a server owns it but no connection was made in time
  NoAnswer,     // connected; the exchange failed or timed out
  Answered,
};
struct ServerReply {
  Reach reach = Reach::NotRunning;
  std::optional<ipc::Response> response;  // with Answered
  std::string error;                      // what failed otherwise
};

// One request: connect, exchange, close.
ServerReply server_exchange(ServerLink& link, const ipc::Request& request, double exchange_s);

// The text of a Text answer to a request of up to kTextRequestSeconds; none
// for any other answer or failure.
std::optional<std::string> server_request_text(ServerLink& link, const ipc::Request& request);

// The outcome of clearing the learned data or the statistics.
struct MaintenanceOutcome {
  bool done = false;
  std::string failure;  // the user's text when not done
};

// The model folders of a local input processor: "models" under the data
// folder, then the program's folder when it is known (never the working
// folder).
std::vector<platform::Path> local_model_dirs(const platform::Path& data_dir,
                                             const std::optional<platform::Path>& program_dir);

// ClearLearned: the server clears and saves when it runs; when no server runs
// the same stores are cleared here, from an input processor of our own, and
// saved. A server that runs but does not answer is a failure: it may still
// do the work, so nothing is cleared here.
MaintenanceOutcome clear_learned(ServerLink& link, const platform::Path& data_dir,
                                 const std::optional<platform::Path>& program_dir, double now);
// ResetStats: the server resets and saves when it runs; stats.json is reset
// here only when no server runs (a running server's next save would bring
// the statistics back).
MaintenanceOutcome reset_stats(ServerLink& link, const platform::Path& data_dir);

}  // namespace kovra::settings
