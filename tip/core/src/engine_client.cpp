#include "tip/engine_client.h"

#include <utility>
#include <vector>

#include "ipc/handler.h"

namespace kovra::tip {

void ModeFlags::copy_from(const ipc::Ui& ui) {
  for (UserSwitch w : kAllUserSwitches) set(w, ui.on(w));
  verbose_perf.store(ui.verbose_perf, std::memory_order_relaxed);
}

bool no_server_requested(const platform::EnvValue& v) {
  if (v.state == platform::EnvState::Unset) return false;
  return !(v.state == platform::EnvState::Set && v.utf8 == "0");
}

EngineClient::State& EngineClient::state() {
  if (!state_) {
    // Held from the first use for the life of the process: the home lives
    // while any of the user's processes holds it, so that a server that
    // dies does not take the user's switches with it.
    (void)home();
    State& s = state_.emplace();
    s.pipe_name = seams_.pipe_name();
    s.no_server = no_server_requested(seams_.env("TARNIX_NO_SERVER"));
    s.service_account = seams_.service_account();
    // A service account's processes never start or reach a user's server.
    if (s.no_server || s.service_account) s.next_attempt = std::numeric_limits<double>::infinity();
  }
  return *state_;
}

std::optional<platform::Path> EngineClient::known_module_folder() {
  // Programs and data are taken only from a folder we know by its full path:
  // a relative or empty one would resolve against the host's current folder.
  auto folder = seams_.module_folder();
  if (!folder || folder->empty() || !folder->is_absolute()) return std::nullopt;
  return folder;
}

bool EngineClient::spawn_server(State& s) {
  auto folder = known_module_folder();
  if (!folder) {
    if (!s.told_folder_unknown) {
      s.told_folder_unknown = true;
      seams_.log("module folder unknown: not starting tarnix-server");
    }
    return false;
  }
  const platform::Path program = *folder / platform::path_from_utf8(kServerProgram);
  if (!seams_.file_exists(program)) return false;
  auto pid = seams_.launch(program, *folder);
  if (!pid) {
    seams_.log("could not start tarnix-server");
    return false;
  }
  seams_.log("started tarnix-server (pid " + std::to_string(*pid) + ")");
  return true;
}

bool EngineClient::take(State& s, Result<ipc::PipeConnection> c) {
  if (!c) {
    if (ipc::pipe_error_kind(c.error()) == ipc::PipeErrorKind::Untrusted && c.error().message != s.refusal) {
      s.refusal = c.error().message;
      seams_.log("server refused: " + s.refusal);
    }
    return false;
  }
  s.refusal.clear();
  s.connection = std::move(*c);
  s.announced = false;
  return true;
}

ipc::PipeConnection* EngineClient::ensure_connected(State& s, double now, bool* started) {
  if (s.connection.is_open()) return &s.connection;
  if (now < s.next_attempt) return nullptr;
  // A composition begun in-process is finished there.
  if (s.local && s.local->composing()) return nullptr;
  auto c = seams_.connect(s.pipe_name, kConnectBeforeRequestSeconds);
  // Only a missing pipe calls for a server: one that refuses or is not ours
  // would not be replaced by another.
  if (!c && ipc::pipe_error_kind(c.error()) == ipc::PipeErrorKind::NotFound &&
      now - s.last_spawn > kMinSecondsBetweenStarts && !seams_.sandboxed()) {
    s.last_spawn = now;
    if (spawn_server(s)) {
      if (started) *started = true;
      c = seams_.connect(s.pipe_name, kConnectAfterStartSeconds);
    }
  }
  if (!take(s, std::move(c))) {
    s.next_attempt = now + kRetryAfterConnectSeconds;
    return nullptr;
  }
  return &s.connection;
}

Result<ipc::Response> EngineClient::exchange(State& s, const ipc::Request& r, double now, double timeout_s) {
  auto answer = seams_.call(s.connection, r, timeout_s);
  if (!answer && ipc::pipe_error_kind(answer.error()) == ipc::PipeErrorKind::Unsent) {
    // The server had closed this connection: it read nothing of the request,
    // which goes again over a new connection. The server there closes an
    // idle connection to make room, or once another application's key ended
    // this one's code; or it is a new server. It never closes the
    // connection of the application whose code it holds, so a code the
    // document shows is not there: the catch-up gives it back.
    s.connection.close();
    if (take(s, seams_.connect(s.pipe_name, kConnectBeforeRequestSeconds))) {
      seams_.log("connected again: the server had closed the connection");
      s.resync = true;
      if (Status caught_up = catch_up(s, now, timeout_s); !caught_up) return caught_up.error();
      answer = seams_.call(s.connection, r, timeout_s);
    }
  }
  if (answer) s.announced = true;
  return answer;
}

void EngineClient::call_failed(State& s, const Error& e, double now) {
  seams_.log("server call failed: " + e.message);
  s.connection.close();
  s.next_attempt = now + kRetryAfterCallSeconds;
  s.resync = true;
}

Status EngineClient::hand_over(State& s, std::string_view where,
                               const std::function<Status(const ipc::ReqProcess&)>& feed) {
  if (s.before) {
    if (Status st = feed(ipc::ReqProcess{s.before->first, s.before->second}); !st) return st;
  }
  if (!s.code.open) return {};
  if (s.code.too_long) {
    // Its keys were not kept: the document ends it where it stands.
    s.code_lost_by = s.code.owner;
    s.code.clear();
    seams_.log("the open code is too long to type again: its composition ends where it is");
    return {};
  }
  bool first = true;
  for (const auto& [ev, at] : s.code.events) {
    ipc::ReqProcess r{ev, at};
    if (std::exchange(first, false)) r.word = s.code.word;
    if (Status st = feed(r); !st) return st;
  }
  const std::size_t n = s.code.events.size();
  seams_.log("the open code goes " + std::string(where) + " (" + std::to_string(n) + (n == 1 ? " key" : " keys") +
             " typed again)");
  return {};
}

Status EngineClient::catch_up(State& s, double now, double timeout_s) {
  // Only the state matters: the document already shows what was typed.
  auto step = [&](const ipc::Request& r) -> Status {
    auto answer = seams_.call(s.connection, r, timeout_s);
    if (!answer) return answer.error();
    s.announced = true;
    return {};
  };
  // Whatever the server holds for this application is older than what was
  // typed since: a code it had when it stopped answering, or one that a
  // request given up on made when it ran late. A Blur ends it; the server
  // leaves a code of another application alone.
  if (Status st = step(ipc::ReqProcess{EventBlur{}, now}); !st) return st;
  // Without the switch home (which the server follows), the in-process
  // choices go to the server with their times, each taken only when later
  // than the server's: a mode or a switch this process saw long ago is
  // never imposed.
  if (s.local && !home()) {
    ipc::ReqSwitches chosen;
    for (UserSwitch w : kAllUserSwitches)
      if (const Choice c = s.local->choice(w); c.chosen()) chosen.of(w) = ipc::SwitchChoice{c.on, c.at};
    if (!chosen.empty()) {
      if (Status st = step(chosen); !st) return st;
    }
  }
  if (Status st = hand_over(s, "to the server", step); !st) return st;
  // Its learning was never saved and is lost with it; what it committed is
  // in the document, and the server does not learn it again.
  s.resync = false;
  if (s.local) {
    s.local.reset();
    seams_.log("server reachable again");
  }
  return {};
}

std::optional<ipc::Response> EngineClient::call(State& s, const ipc::Request& r, double now, double timeout_s) {
  if (!ensure_connected(s, now)) return std::nullopt;
  if (s.local || s.resync) {
    if (Status caught_up = catch_up(s, now, timeout_s); !caught_up) {
      call_failed(s, caught_up.error(), now);
      return std::nullopt;
    }
  }
  auto answer = exchange(s, r, now, timeout_s);
  if (!answer) {
    call_failed(s, answer.error(), now);
    return std::nullopt;
  }
  return std::move(answer).value();
}

Processor& EngineClient::local_processor(State& s) {
  if (s.local) return *s.local;
  const platform::Path data = seams_.data_dir();
  std::vector<platform::Path> dirs{data / "models"};
  if (auto folder = known_module_folder()) dirs.push_back(*folder);
  Processor p = seams_.open_processor(dirs, data);
  for (const std::string& line : Processor::take_load_notes()) seams_.log(line);
  if (s.no_server && !s.service_account) {
    s.local_saves = true;
    seams_.log("TARNIX_NO_SERVER: in-process processor");
  } else {
    p.disable_saving();
    s.local_saves = false;
    seams_.log("server unreachable: typing with an in-process processor (learning not saved)");
  }
  // It types in the switches the user chose last, wherever: the home holds
  // them; without one, the last answer showed them.
  if (ipc::SwitchHome* h = home()) {
    (void)ipc::follow_switches(p, *h, seams_.now());
  } else if (s.seen) {
    for (UserSwitch w : kAllUserSwitches) (void)p.take_choice(w, Choice{s.seen->on(w), s.seen_at});
  }
  // The server stopped answering mid-code: its keys are typed again here,
  // their answers unseen (the document already shows that code).
  (void)hand_over(s, "on in-process", [&](const ipc::ReqProcess& r) -> Status {
    (void)ipc::handle_request(p, r, seams_.now());
    return {};
  });
  s.local.emplace(std::move(p));
  return *s.local;
}

ipc::Response EngineClient::answer_in_process(State& s, const ipc::Request& r) {
  Processor& p = local_processor(s);
  const double now = seams_.now();
  ipc::Response out = ipc::answer_in_switches(p, home(), now, [&] { return ipc::handle_request(p, r, now); });
  // A model the key opened in place and refused (rare: once a version).
  for (const std::string& line : Processor::take_load_notes()) seams_.log(line);
  return out;
}

void OpenCode::follow(const Event* ev, double now, const Output& out, const ipc::Ui& ui, std::uint64_t thread) {
  if (!open) {
    clear();
    owner = thread;
    word = ui.word.value_or(WordMode{ui.on(UserSwitch::Chinese), ui.on(UserSwitch::Pinyin)});
  }
  if (ev && !too_long) events.emplace_back(*ev, now);
  for (const Action& a : out.actions) {
    if (const auto* c = std::get_if<ActionComposition>(&a))
      open = !c->text.empty();
    else if (std::holds_alternative<ActionCommit>(a))
      open = false;
  }
  if (!open) {
    clear();
  } else if (events.size() > kMaxReplayedEvents) {
    events.clear();
    too_long = true;
  }
}

ipc::SwitchHome* EngineClient::home() {
  std::call_once(home_once_, [this] {
    if (seams_.switch_home) home_ = seams_.switch_home();
  });
  return home_.get();
}

void EngineClient::refresh_flags() {
  ipc::SwitchHome* h = home();
  if (!h) return;
  const double now = seams_.now();
  for (UserSwitch w : kAllUserSwitches)
    if (auto c = h->current(w, now)) flags_.set(w, c->on);
}

void EngineClient::warm_up() {
  const double now = seams_.now();
  std::lock_guard lock(mu_);
  State& s = state();
  bool started = false;
  if (!ensure_connected(s, now, &started) || s.announced) return;
  // Wants changes nothing in the engine. A server just started loads its
  // data before it answers: the question may then take as long as a start.
  (void)call(s, ipc::ReqWants{EventBlur{}, now}, now, started ? kConnectAfterStartSeconds : kRequestSeconds);
}

bool EngineClient::decide(const ipc::Request& r, double now) {
  std::lock_guard lock(mu_);
  State& s = state();
  auto answer = call(s, r, now);
  if (!answer || !std::holds_alternative<ipc::RespWants>(*answer)) answer = answer_in_process(s, r);
  const auto* w = std::get_if<ipc::RespWants>(&*answer);
  return w && w->value;
}

bool EngineClient::wants(const Event& ev, double now) { return decide(ipc::ReqWants{ev, now}, now); }

bool EngineClient::test_key(const Event& ev, double now) { return decide(ipc::ReqTestKey{ev, now}, now); }

EngineAnswer EngineClient::output(const ipc::Request& r, double now) {
  EngineAnswer a;
  {
    std::lock_guard lock(mu_);
    State& s = state();
    auto answer = call(s, r, now);
    const auto* process = std::get_if<ipc::ReqProcess>(&r);
    const Event* ev = process ? &process->ev : nullptr;
    if (ev) {
      if (const auto* b = std::get_if<EventBefore>(ev)) s.before.emplace(*b, now);
      if (std::holds_alternative<EventBlur>(*ev)) s.before.reset();
    }
    const std::uint64_t thread = seams_.thread_id ? seams_.thread_id() : 0;
    if (!answer || !std::holds_alternative<ipc::RespOutput>(*answer)) answer = answer_in_process(s, r);
    if (auto* o = std::get_if<ipc::RespOutput>(&*answer)) a = EngineAnswer{std::move(o->out), o->ui};
    s.code.follow(ev, now, a.out, a.ui, thread);
    s.seen = a.ui;
    s.seen_at = now;
  }
  flags_.copy_from(a.ui);
  return a;
}

EngineAnswer EngineClient::process(const Event& ev, double now) { return output(ipc::ReqProcess{ev, now}, now); }

EngineAnswer EngineClient::toggle_mode(double now) { return output(ipc::ReqToggleMode{now}, now); }

bool EngineClient::take_code_lost() {
  std::lock_guard lock(mu_);
  if (!state_ || !state_->code_lost_by) return false;
  if (*state_->code_lost_by != (seams_.thread_id ? seams_.thread_id() : 0)) return false;
  state_->code_lost_by.reset();
  return true;
}

std::string_view EngineClient::path_label() {
  std::lock_guard lock(mu_);
  return state_ && state_->connection.is_open() ? "server" : "in-process";
}

EngineClient::Snapshot EngineClient::snapshot() {
  std::lock_guard lock(mu_);
  Snapshot out;
  if (!state_) return out;
  out.created = true;
  out.connected = state_->connection.is_open();
  out.local = state_->local.has_value();
  out.local_saves = state_->local_saves;
  out.pipe_name = state_->pipe_name;
  out.next_attempt = state_->next_attempt;
  out.last_spawn = state_->last_spawn;
  return out;
}

}  // namespace kovra::tip
