// The text service's side of the engine: one client per process that asks
// the server over the pipe, starts the server when the pipe is missing, and
// answers from an input processor of its own whenever the server cannot.
// Callers never see where an answer came from.
//
// Everything the client needs from the system comes through EngineSeams, so
// that its whole state machine (back-off, server starts, the in-process
// fallback and its return to the server) runs natively in tests; the DLL
// gives the real seams (engine_seams_win.cpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ipc/pipe.h"
#include "ipc/switch_home.h"
#include "ipc/wire.h"
#include "kovra/base/platform.h"
#include "kovra/base/result.h"
#include "kovra/input/processor.h"
#include "tip/langbar.h"

namespace kovra::tip {

// The display flags of the last Output answer, kept for the language-bar
// button and the key timing log, which read them without asking the engine:
// the user's switches (refresh_flags brings them to the switch home) and the
// timing log's switch. Written after the client's lock is released and read
// without it: a reader may see the flags of the previous answer.
struct ModeFlags {
  ModeFlags() {
    for (UserSwitch s : kAllUserSwitches) set(s, ButtonFlags{}[s]);
  }
  std::array<std::atomic<bool>, kUserSwitches> switches;
  std::atomic<bool> verbose_perf{false};

  bool operator[](UserSwitch s) const { return switches[index_of(s)].load(std::memory_order_relaxed); }
  void set(UserSwitch s, bool on) { switches[index_of(s)].store(on, std::memory_order_relaxed); }
  ButtonFlags values() const {
    ButtonFlags b;
    for (UserSwitch s : kAllUserSwitches) b[s] = (*this)[s];
    return b;
  }
  void copy_from(const ipc::Ui& ui);
};

struct EngineAnswer {
  Output out;
  ipc::Ui ui;
};

inline constexpr double kConnectBeforeRequestSeconds = 0.0;  // one open attempt
inline constexpr double kConnectAfterStartSeconds = 1.5;
inline constexpr double kRequestSeconds = 0.8;
inline constexpr double kMinSecondsBetweenStarts = 10.0;  // strictly more than this
inline constexpr double kRetryAfterConnectSeconds = 2.0;
inline constexpr double kRetryAfterCallSeconds = 1.0;
inline constexpr std::string_view kServerProgram = "tarnix-server.exe";
// A code longer than this is not typed again in-process (no code is).
inline constexpr std::size_t kMaxReplayedEvents = 256;

struct EngineSeams {
  // The pipe's name, asked once when the client is made.
  std::function<std::string()> pipe_name;
  std::function<Result<ipc::PipeConnection>(const std::string& name, double timeout_s)> connect;
  std::function<Result<ipc::Response>(ipc::PipeConnection& c, const ipc::Request& r, double timeout_s)> call;
  // Starts a program by its absolute path with `folder` as its current
  // folder, detached; the new process id.
  std::function<Result<std::uint32_t>(const platform::Path& program, const platform::Path& folder)> launch;
  std::function<bool(const platform::Path& file)> file_exists;
  // The folder of the text service library; none when it is not known.
  std::function<std::optional<platform::Path>()> module_folder;
  std::function<platform::Path()> data_dir;
  std::function<Processor(std::span<const platform::Path> data_dirs, const platform::Path& user_dir)> open_processor;
  std::function<platform::EnvValue(std::string_view name)> env;
  std::function<bool()> service_account;
  // An app container, or a process below medium integrity: a server it
  // started could not take the pipe at medium integrity, or would be refused
  // by every other client, so it starts none (it still connects to one).
  std::function<bool()> sandboxed;
  std::function<double()> now;  // Unix seconds
  std::function<void(std::string_view line)> log;
  // The user's switch home (ipc/switch_home.h), asked once; none when this
  // process cannot reach it (sandboxed, or it cannot be opened).
  std::function<std::shared_ptr<ipc::SwitchHome>()> switch_home;
  // The calling thread: a composition is its thread's.
  std::function<std::uint64_t()> thread_id;
};

// The code the document shows as a composition: the events that made it,
// oldest first, followed from the answers they got, whichever processor
// gave them. Another processor that must hold the same code (the in-process
// one when the server stops answering, the server again, a new server) is
// given these events, in the mode and scheme the code was begun in, which
// it goes on in whatever the user chose elsewhere meanwhile. Nothing is kept
// once no code is open, nor the events of a code longer than
// kMaxReplayedEvents events (it is still open: the document shows it).
struct OpenCode {
  std::vector<std::pair<Event, double>> events;
  // The answers left a composition in the document.
  bool open = false;
  // Its events were too many to keep: no other processor can be given it.
  bool too_long = false;
  // The thread whose document shows it.
  std::uint64_t owner = 0;
  // The mode and scheme it was begun in.
  WordMode word;

  // `ev` is none for an answer to something else than an event (the mode
  // switch); `ui` and `thread` are the answer's and the caller's.
  void follow(const Event* ev, double now, const Output& out, const ipc::Ui& ui, std::uint64_t thread);
  void clear() {
    events.clear();
    open = false;
    too_long = false;
  }
};

// Whether TARNIX_NO_SERVER asks for typing in-process only: set to anything
// but exactly "0" (an empty or undecodable value counts as set).
bool no_server_requested(const platform::EnvValue& v);

class EngineClient {
 public:
  explicit EngineClient(EngineSeams seams) : seams_(std::move(seams)) {}
  EngineClient(const EngineClient&) = delete;
  EngineClient& operator=(const EngineClient&) = delete;

  // At every activation: a connection attempt under the usual rules, which
  // may start the server and wait for it; then, on a connection that has not
  // carried a request yet, a harmless question (whether a Blur is wanted),
  // so that the server counts it as a typing client, which it never closes
  // for being quiet.
  void warm_up();
  // A Shift release: whether the processor would eat it.
  bool wants(const Event& ev, double now);
  // A key press: whether to eat it.
  bool test_key(const Event& ev, double now);
  EngineAnswer process(const Event& ev, double now);
  EngineAnswer toggle_mode(double now);
  // "server" while a connection is open, else "in-process".
  std::string_view path_label();
  // Whether the engine let go of the code that the calling thread's
  // document shows as a composition, without an answer saying so: a code
  // too long to give to the processor that answers now (a new server, the
  // in-process one). Asking forgets it; another thread's asking does not.
  // The document ends the composition where it stands: no later answer
  // continues it.
  bool take_code_lost();

  const ModeFlags& flags() const { return flags_; }
  // Brings the flags to the user's switches as the switch home holds them,
  // which another application may have changed since this process's last
  // answer (the language-bar button shows them when the application comes
  // to the front). Needs no answer and takes no lock of the client.
  void refresh_flags();

  // The client's state, for tests and diagnostics.
  struct Snapshot {
    bool created = false;
    bool connected = false;
    bool local = false;
    bool local_saves = false;
    std::string pipe_name;
    double next_attempt = 0;
    double last_spawn = 0;
  };
  Snapshot snapshot();

 private:
  struct State {
    // Declared, not defaulted: clang cannot use the member initializers of a
    // nested class before the enclosing class is complete (std::optional<State>).
    State() {}
    ipc::PipeConnection connection;
    std::optional<Processor> local;
    bool local_saves = false;
    std::string pipe_name;
    double next_attempt = 0.0;
    double last_spawn = std::numeric_limits<double>::lowest();
    bool no_server = false;
    bool service_account = false;
    bool told_folder_unknown = false;
    // A request has been answered over this connection.
    bool announced = false;
    // The last refusal of a pipe's server that was logged ("" after a
    // connection): a refusing server is told once, not at every attempt.
    std::string refusal;
    // The code the document shows: held by `local` while it exists, else by
    // the server. Whichever processor answers next is given it first.
    OpenCode code;
    // The display state of the last answer, with its time: what an
    // in-process processor starts in when there is no switch home to start
    // from (what the user saw, and typed the last key in).
    std::optional<ipc::Ui> seen;
    double seen_at = kLongAgo;
    // A request failed: the server may since have run requests given up on,
    // or be a new one. The next connection is brought to this process's
    // state before it carries a request.
    bool resync = false;
    // See take_code_lost: the thread whose code was let go of.
    std::optional<std::uint64_t> code_lost_by;
    // The last character before the caret told since the last Blur, with
    // its time: a processor that takes over (in-process, or the server after
    // the catch-up's Blur) is told it too, so that it spaces the next word as
    // the one before would have.
    std::optional<std::pair<EventBefore, double>> before;
  };

  State& state();
  // `started` (when given) is set when a server was started on the way.
  ipc::PipeConnection* ensure_connected(State& s, double now, bool* started = nullptr);
  // Keeps a connection that was made; a refusing server is logged once.
  bool take(State& s, Result<ipc::PipeConnection> c);
  bool spawn_server(State& s);
  std::optional<ipc::Response> call(State& s, const ipc::Request& r, double now, double timeout_s = kRequestSeconds);
  // One exchange over the open connection; a request the server never read
  // (it had closed the connection) goes again over a new one, once that is
  // caught up.
  Result<ipc::Response> exchange(State& s, const ipc::Request& r, double now, double timeout_s);
  // Before the first request to the server after typing in-process or after
  // a failed or refused request: brings the server to what this document
  // shows (ends whatever code the server holds for this application, hands
  // it the switches chosen in-process, then the caret's neighbour and the
  // open code) and drops the in-process processor; each request within
  // `timeout_s`. The error of the request that failed.
  Status catch_up(State& s, double now, double timeout_s);
  // Gives a processor that takes over what the document shows: the
  // character before the caret, then the open code, its events run again
  // through `feed` (whose answers are not shown: the document shows them
  // already), the first one telling the mode and scheme the code was begun
  // in. A code too long to give is let go of, its thread told. `where`
  // names the processor in the log.
  Status hand_over(State& s, std::string_view where, const std::function<Status(const ipc::ReqProcess&)>& feed);
  // A failed exchange: logged, the connection closed, the next attempt later.
  void call_failed(State& s, const Error& e, double now);
  Processor& local_processor(State& s);
  // The in-process answer: the request answered as the server would, in
  // the user's switches.
  ipc::Response answer_in_process(State& s, const ipc::Request& r);
  // A yes-or-no question: the server's Wants answer, else the in-process one.
  bool decide(const ipc::Request& r, double now);
  // An Output question: the server's answer when it gives one of that kind,
  // else the in-process one; then the mode flags follow it.
  EngineAnswer output(const ipc::Request& r, double now);
  std::optional<platform::Path> known_module_folder();
  ipc::SwitchHome* home();

  EngineSeams seams_;
  std::once_flag home_once_;
  std::shared_ptr<ipc::SwitchHome> home_;
  std::mutex mu_;
  std::optional<State> state_;
  ModeFlags flags_;
};

}  // namespace kovra::tip
