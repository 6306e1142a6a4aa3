#include "server/serve.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "ipc/handler.h"
#include "kovra/base/threads.h"
#include "server/maintenance.h"

namespace kovra::server {

std::uint64_t next_connection_number() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

ClientTable::Admission ClientTable::admit(ipc::PipeInstance& conn, std::uint32_t pid, double now) {
  Admission out;
  std::lock_guard lock(mu_);
  if (static_cast<std::int64_t>(seated_.size()) >= limit_) {
    Seat* idlest = nullptr;
    for (Seat* s : seated_) {
      const bool typing = now - s->last_key_ < kTypingSeatSeconds;
      if (!s->busy_ && !typing && !s->holds_code_ && (!idlest || s->last_ < idlest->last_)) idlest = s;
    }
    if (!idlest) return out;
    out.closed.emplace(idlest->pid_, now > idlest->last_ ? now - idlest->last_ : 0.0);
    close(idlest);
  }
  out.seat = std::make_unique<Seat>(*this, conn, pid, now);
  out.seat->connection_ = next_connection_number();
  seated_.push_back(out.seat.get());
  state_.live_clients.fetch_add(1);
  return out;
}

void ClientTable::close(Seat* seat) {
  // Out of the table at once: its thread ends on its own and closes it.
  std::erase(seated_, seat);
  seat->seated_ = false;
  seat->conn_->interrupt();
}

int ClientTable::Seat::close_idle_of(std::uint64_t identity) {
  std::lock_guard lock(table_.mu_);
  int closed = 0;
  for (Seat* s : std::vector<Seat*>(table_.seated_)) {
    if (s == this || s->busy_ || typing_identity(TypingClient{s->pid_, s->connection_}) != identity) continue;
    table_.close(s);
    ++closed;
  }
  return closed;
}

bool ClientTable::Seat::begin_request() {
  std::lock_guard lock(table_.mu_);
  busy_ = true;
  return seated_;
}

void ClientTable::Seat::end_request(double now, bool key, bool holds_code) {
  std::lock_guard lock(table_.mu_);
  busy_ = false;
  last_ = now;
  holds_code_ = holds_code;
  if (key) last_key_ = now;
}

void ClientTable::Seat::leave() {
  std::lock_guard lock(table_.mu_);
  if (!seated_) return;
  seated_ = false;
  std::erase(table_.seated_, this);
}

ClientTable::Seat::~Seat() {
  leave();
  table_.state_.live_clients.fetch_sub(1);
}

void serve_client(ServerState& state, ipc::PipeInstance& client, const ServeHooks& hooks, ClientTable::Seat* seat) {
  const std::uint32_t pid = client.client_process_id();
  const TypingClient typing_client{pid, seat ? seat->connection() : next_connection_number()};
  ipc::Transport& conn = client.transport();
  bool key = false;         // the request being answered is a key
  bool holds_code = false;  // after it, the processor holds a code this client typed
  // The transport's deadlines are on the system's clock, not the hooks'.
  auto answer = [&](const ipc::Response& r) {
    Status written = ipc::write_all(conn, ipc::response_encode(r), platform::now_monotonic() + kAnswerWriteSeconds);
    if (seat) seat->end_request(hooks.now_monotonic(), key, holds_code);
    return written;
  };
  bool typing = false;
  for (;;) {
    const double wait = typing ? kTypingReadSeconds : hooks.limits.non_typing_frame_seconds;
    auto payload = ipc::frame_read(conn, platform::now_monotonic() + wait, hooks.limits.frame_rest_seconds);
    if (!payload) {
      // The other failures are a client closing or going quiet; a frame
      // refused for its size is a client misbehaving, worth a line.
      if (ipc::pipe_error_kind(payload.error()) == ipc::PipeErrorKind::InvalidData)
        hooks.log("pid " + std::to_string(pid) + ": " + payload.error().message);
      return;
    }
    // Closed to make room while its frame came in: not run, so that the
    // client may send it again over a new connection.
    if (seat && !seat->begin_request()) return;
    auto request = ipc::request_decode(*payload);
    if (!request) {
      hooks.log("pid " + std::to_string(pid) + ": bad request");
      return;
    }
    if (!ipc::request_allowed(client, *request)) {
      hooks.log("pid " + std::to_string(pid) + ": request refused (untrusted client)");
      return;
    }
    const bool typing_request = ipc::answer_of(*request) == ipc::Answer::Typing;
    if (typing_request) typing = true;
    key = typing_request && typing_kind(*request) == TypingKind::Key;
    // The requests the server answers itself, and the rest; false ends the
    // connection.
    const auto telemetry_preview = [&](const ipc::ReqTelemetryPreview&) {
      std::string text = hooks.telemetry_preview ? hooks.telemetry_preview() : std::string();
      return static_cast<bool>(answer(ipc::RespText{std::move(text)}));
    };
    const auto quit = [&](const ipc::ReqQuit&) {
      // Once the save worked the lock stays held until the process is gone:
      // nothing may change the learned data after it.
      std::unique_lock lock(state.engine);
      const std::string who = "quit (asked by pid " + std::to_string(pid) + ")";
      if (Status saved = save_learned(state, hooks.now_unix(), hooks.log); !saved) {
        // Ending now would lose what only memory holds: the server keeps
        // serving and saving, and the one who asked hears why.
        lock.unlock();
        const std::string why = error_text(saved.error());
        hooks.log(who + " refused: the learned data could not be saved: " + why);
        return static_cast<bool>(answer(ipc::RespText{"save failed: " + why}));
      }
      // The user's switches go with the learned data, so that the next
      // logon's first server starts from the file. A file that cannot be
      // written (pinned read-only, say) holds the quit back no more than
      // the tick: the switches are the user's until the session ends.
      if (Status saved = save_settings(state, hooks.now_unix(), hooks.log); !saved)
        hooks.log(who + ": the settings could not be saved: " + error_text(saved.error()));
      (void)answer(ipc::RespOk{});
      hooks.log(who);
      hooks.exit_process();
      return false;  // only reached when exit_process is a test double
    };
    const auto processor_answers = [&](const auto& r) {
      const double start = hooks.now_monotonic();
      ipc::Response response;
      std::optional<std::uint64_t> dropped;
      {
        std::lock_guard lock(state.engine);
        // One clock reading for the whole request: a choice it stamps by it
        // is never beyond the time the switches are then followed at.
        const double now = hooks.now_unix();
        const SharedTyping::Turn turn =
            typing_request ? state.typing.before(state.processor, *request, typing_client, now, hooks.log)
                           : SharedTyping::Turn::Run;
        dropped = state.typing.take_dropped();
        if (turn == SharedTyping::Turn::Stale) {
          hooks.log("pid " + std::to_string(pid) + ": a request given up on an older connection was not run");
          return false;
        }
        const auto handle = [&] {
          return turn == SharedTyping::Turn::Skip ? SharedTyping::skipped_answer(state.processor)
                                                  : hooks.handle(state.processor, *request, now);
        };
        response =
            typing_request ? ipc::answer_in_switches(state.processor, state.switches.get(), now, handle) : handle();
        holds_code = state.typing.holds_code(state.processor, typing_client);
      }
      // Its document still shows the code as a composition: its text service
      // ends it at its next request, which finds the connection closed. The
      // table's lock is not taken under the engine's.
      if (dropped && seat) {
        if (const int closed = seat->close_idle_of(*dropped))
          hooks.log("closed the idle connection of " + typing_who(*dropped) + ": its open code was dropped" +
                    (closed > 1 ? " (" + std::to_string(closed) + " connections)" : ""));
      }
      const double end = hooks.now_monotonic();
      if constexpr (std::is_same_v<std::decay_t<decltype(r)>, ipc::ReqProcess>)
        state.process_timings.push(end > start ? (end - start) * 1000.0 : 0.0);
      state.touch(end);
      return static_cast<bool>(answer(response));
    };
    if (!ipc::dispatch(*request, ipc::Cases{telemetry_preview, quit}, processor_answers)) return;
  }
}

void accept_loop(ServerState& state, std::unique_ptr<ipc::PipeInstance> instance, const std::string& name,
                 const ServeHooks& hooks, std::int64_t limit) {
  // Lives as long as the loop, which is for ever: the client threads use it.
  ClientTable table(state, limit);
  const std::string limit_text = "client limit (" + std::to_string(limit) + ") reached: ";
  for (;;) {
    Status accepted = ipc::pipe_accept(*instance);
    if (!accepted) hooks.log("accept: " + error_text(accepted.error()));
    // The next instance is made before this one is given away or closed, so
    // that the name always has one waiting.
    std::unique_ptr<ipc::PipeInstance> next;
    for (;;) {
      auto made = ipc::pipe_create(name, false);
      if (made) {
        next = std::move(*made);
        break;
      }
      hooks.log("create pipe instance: " + error_text(made.error()));
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (!accepted) {
      instance.reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      instance = std::move(next);
      continue;
    }
    const std::uint32_t pid = instance->client_process_id();
    ClientTable::Admission admitted = table.admit(*instance, pid, hooks.now_monotonic());
    if (admitted.closed) {
      char idle[32];
      std::snprintf(idle, sizeof idle, "%.0f", admitted.closed->second);
      hooks.log(limit_text + "closed pid " + std::to_string(admitted.closed->first) + ", idle for " + idle +
                " s, to serve pid " + std::to_string(pid));
    }
    if (!admitted.seat) {
      hooks.log(limit_text + "every connection is typing or inside a request, pid " + std::to_string(pid) +
                " not served");
      instance.reset();  // the client sees its pipe closed
    } else {
      auto seat = std::shared_ptr<ClientTable::Seat>(std::move(admitted.seat));
      auto conn = std::shared_ptr<ipc::PipeInstance>(std::move(instance));
      const auto close = [](std::shared_ptr<ClientTable::Seat>& seat, std::shared_ptr<ipc::PipeInstance>& conn) {
        seat->leave();  // nobody may interrupt the instance once it is closed
        conn.reset();   // closed before the live count drops
        seat.reset();
      };
      const bool started = spawn_detached([&state, &hooks, close, seat, conn]() mutable {
        serve_client(state, *conn, hooks, seat.get());
        close(seat, conn);
      });
      // A thread that cannot start drops its connection and its seat with it.
      if (!started) close(seat, conn);
      conn.reset();
      seat.reset();
    }
    instance = std::move(next);
  }
}

}  // namespace kovra::server
