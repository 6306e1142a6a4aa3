#include "tip/engine_client.h"

#include <utility>
#include <vector>

#include "ipc/handler.h"

namespace kovra::tip {

void ModeFlags::copy_from(const ipc::Ui& ui) {
  chinese.store(ui.chinese, std::memory_order_relaxed);
  gloss.store(ui.gloss, std::memory_order_relaxed);
  punctuation.store(ui.punctuation, std::memory_order_relaxed);
  pinyin.store(ui.pinyin, std::memory_order_relaxed);
  verbose_perf.store(ui.verbose_perf, std::memory_order_relaxed);
  traditional.store(ui.traditional, std::memory_order_relaxed);
}

bool no_server_requested(const platform::EnvValue& v) {
  if (v.state == platform::EnvState::Unset) return false;
  return !(v.state == platform::EnvState::Set && v.utf8 == "0");
}

EngineClient::State& EngineClient::state() {
  if (!state_) {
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
    // answers left open is gone there.
    s.connection.close();
    if (take(s, seams_.connect(s.pipe_name, kConnectBeforeRequestSeconds))) {
      seams_.log("connected again: the server had closed the connection");
      if (s.server_code.open) {
        s.server_code.clear();
        s.code_lost = true;
        seams_.log("the server no longer holds the open code: its composition ends where it is");
      }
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

Status EngineClient::catch_up(State& s, double now, double timeout_s) {
  // Only the state matters: the document already shows what was typed. The
  // mode the server is in is learnt from its answers, never assumed: a
  // Shift tap given up on may have run there late.
  std::optional<bool> server_chinese;
  auto step = [&](const ipc::Request& r) -> Status {
    auto answer = seams_.call(s.connection, r, timeout_s);
    if (!answer) return answer.error();
    s.announced = true;
    if (const auto* o = std::get_if<ipc::RespOutput>(&*answer)) server_chinese = o->ui.chinese;
    return {};
  };
  // Whatever the server holds for this application is older than what was
  // typed since: a code it had when it stopped answering, or one that a
  // request given up on made when it ran late. A Blur ends it; the server
  // leaves a code of another application alone.
  if (Status st = step(ipc::ReqProcess{EventBlur{}, now}); !st) return st;
  if (s.chinese && server_chinese && *server_chinese != *s.chinese) {
    if (Status st = step(ipc::ReqToggleMode{now}); !st) return st;
    if (server_chinese != s.chinese)
      seams_.log(std::string("the server stayed in ") + (*server_chinese ? "Chinese" : "English") + " mode");
  }
  if (s.before) {
    if (Status st = step(ipc::ReqProcess{s.before->first, s.before->second}); !st) return st;
  }
  if (s.local_code.too_long) s.code_lost = true;
  for (const auto& [ev, at] : s.local_code.events) {
    if (Status st = step(ipc::ReqProcess{ev, at}); !st) return st;
  }
  // Its learning was never saved and is lost with it; what it committed is
  // in the document, and the server does not learn it again.
  s.server_code = s.local_code.too_long ? OpenCode{} : std::move(s.local_code);
  s.local_code.clear();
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
  // It types in the mode the user was in when the server stopped answering.
  if (s.chinese) p.mode = *s.chinese ? Mode::Chinese : Mode::English;
  if (s.before) (void)p.process(s.before->first, s.before->second);
  // The server stopped answering mid-code: its keys are typed again here,
  // their answers unseen (the document already shows that code), and this
  // processor now holds that code.
  if (s.server_code.too_long) {
    s.code_lost = true;
    s.server_code.clear();
  }
  for (const auto& [ev, at] : s.server_code.events) (void)p.process(ev, at);
  s.local_code = std::move(s.server_code);
  s.server_code.clear();
  s.local.emplace(std::move(p));
  return *s.local;
}

void OpenCode::follow(const Event* ev, double now, const Output& out) {
  if (!open) clear();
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

bool EngineClient::decide(const ipc::Request& r, double now, const std::function<bool(Processor&)>& in_process) {
  std::lock_guard lock(mu_);
  State& s = state();
  if (auto answer = call(s, r, now)) {
    if (auto* w = std::get_if<ipc::RespWants>(&*answer)) return w->value;
  }
  return in_process(local_processor(s));
}

bool EngineClient::wants(const Event& ev, double now) {
  return decide(ipc::ReqWants{ev, now}, now, [&](Processor& p) { return p.wants(ev, now); });
}

bool EngineClient::test_key(const Event& ev, double now) {
  return decide(ipc::ReqTestKey{ev, now}, now, [&](Processor& p) { return p.test_key(ev, now); });
}

EngineAnswer EngineClient::output(const ipc::Request& r, double now,
                                  const std::function<Output(Processor&)>& in_process) {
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
    if (auto* o = answer ? std::get_if<ipc::RespOutput>(&*answer) : nullptr) {
      a = EngineAnswer{std::move(o->out), o->ui};
      s.server_code.follow(ev, now, a.out);
      s.chinese = a.ui.chinese;
    } else {
      Processor& p = local_processor(s);
      const Mode mode = p.mode;
      a.out = in_process(p);
      a.ui = ipc::ui_of(p);
      s.local_code.follow(ev, now, a.out);
      // A mode the user has not seen is not theirs until it switches.
      if (s.chinese || p.mode != mode) s.chinese = a.ui.chinese;
    }
  }
  flags_.copy_from(a.ui);
  return a;
}

EngineAnswer EngineClient::process(const Event& ev, double now) {
  return output(ipc::ReqProcess{ev, now}, now, [&](Processor& p) { return p.process(ev, now); });
}

EngineAnswer EngineClient::toggle_mode(double now) {
  return output(ipc::ReqToggleMode{now}, now, [&](Processor& p) { return p.toggle_mode(now); });
}

bool EngineClient::take_code_lost() {
  std::lock_guard lock(mu_);
  return state_ && std::exchange(state_->code_lost, false);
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
