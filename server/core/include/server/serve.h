// The server's clients: the accept loop that gives each connection a thread,
// and one connection's life: frames in, requests answered under the engine
// lock, frames out.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ipc/pipe.h"
#include "ipc/wire.h"
#include "server/state.h"

namespace kovra::server {

// A client that has not yet sent a typing request (the settings program, a
// --quit, a stray local program) must send each frame within this time, so
// that it cannot hold a thread for ever. Typing clients idle as long as their
// application lives (the text service sends one at activation for this), and
// only give their place up to a newcomer when every place is taken
// (ClientTable).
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
  // Not called when that save failed: the server answers Quit with the
  // reason and serves on.
  std::function<void()> exit_process;
  std::function<double()> now_unix;
  std::function<double()> now_monotonic;
  ReadLimits limits;
};

// Connections served at once: a runaway or hostile local client cannot
// exhaust the server's threads.
inline constexpr std::int64_t kMaxClients = 64;

// A connection that sent a key within this time belongs to an application
// the user is typing in.
inline constexpr double kTypingSeatSeconds = 10.0;

// The connections being served, each with the time it last finished a
// request (or was accepted), counted in the state's live clients. At the
// limit a newcomer takes the place of the connection idle the longest, which
// is interrupted and so closed: quiet connections (applications suspended or
// hung, a stray or hostile local program) cannot keep a typing application
// out for good, and an application whose connection was closed connects
// again at its next request, which its engine client sends again (the server
// had read none of it). A connection inside a request is never chosen, nor
// one that sent a key within kTypingSeatSeconds: its next request may
// already be on its way, and clients that come and go must not push the
// application being typed in off the server; nor the one whose open code the
// processor holds, however long ago it typed: its text service takes a
// closed connection for a code that is gone (SharedTyping). When no
// connection may be chosen, the newcomer is closed instead.
class ClientTable {
 public:
  ClientTable(ServerState& state, std::int64_t limit) : state_(state), limit_(limit) {}
  ClientTable(const ClientTable&) = delete;
  ClientTable& operator=(const ClientTable&) = delete;

  // One admitted connection. It counts as a live client until destroyed;
  // leave() takes it out of the table first, before its instance is closed.
  class Seat {
   public:
    Seat(ClientTable& table, ipc::PipeInstance& conn, std::uint32_t pid, double now)
        : table_(table), conn_(&conn), pid_(pid), last_(now) {}
    Seat(const Seat&) = delete;
    Seat& operator=(const Seat&) = delete;
    ~Seat();
    // A whole request has come; until the answer is written the connection
    // is not chosen to make room. False when it was chosen already: the
    // request must not run (its client finds the connection closed).
    bool begin_request();
    // `key`: the request was a key (TypingKind::Key); `holds_code`: the
    // processor holds an open code this connection's client typed.
    void end_request(double now, bool key = false, bool holds_code = false);
    void leave();
    // Closes every idle connection of the client `identity`
    // (typing_identity) but this one, as at the limit; how many.
    int close_idle_of(std::uint64_t identity);
    // The connection's number: a later connection has a larger one.
    std::uint64_t connection() const { return connection_; }

   private:
    friend class ClientTable;
    ClientTable& table_;
    ipc::PipeInstance* conn_;
    std::uint32_t pid_;
    double last_;
    double last_key_ = -std::numeric_limits<double>::infinity();
    std::uint64_t connection_ = 0;
    bool busy_ = false;
    bool seated_ = true;
    bool holds_code_ = false;
  };

  struct Admission {
    std::unique_ptr<Seat> seat;  // none: no connection may make room
    // The connection closed to make room: its client and idle seconds.
    std::optional<std::pair<std::uint32_t, double>> closed;
  };
  Admission admit(ipc::PipeInstance& conn, std::uint32_t pid, double now);
  std::int64_t limit() const { return limit_; }

 private:
  // Takes a seat out and interrupts its connection; with mu_ held.
  void close(Seat* seat);

  ServerState& state_;
  const std::int64_t limit_;
  std::mutex mu_;
  std::vector<Seat*> seated_;
};

// A number for each connection, larger for a later one.
std::uint64_t next_connection_number();

// Serves the connected client of `client` until it closes, a read, decode or
// write fails, Quit, or its seat's connection is interrupted. `seat` (none in
// tests) hears when each request begins and ends, and numbers the connection.
void serve_client(ServerState& state, ipc::PipeInstance& client, const ServeHooks& hooks,
                  ClientTable::Seat* seat = nullptr);

// Serves clients for ever: waits for one on `instance`, seats it in a table of
// `limit` places and gives it a thread running serve_client, and waits on a
// new instance of `name`. Failures are logged and retried. `hooks` must
// outlive every client thread.
[[noreturn]] void accept_loop(ServerState& state, std::unique_ptr<ipc::PipeInstance> instance, const std::string& name,
                              const ServeHooks& hooks, std::int64_t limit = kMaxClients);

}  // namespace kovra::server
