#include "serve.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "kovra/base/threads.h"

namespace kovra::server {

bool is_typing_request(const ipc::Request& r) {
  return std::holds_alternative<ipc::ReqWants>(r) || std::holds_alternative<ipc::ReqTestKey>(r) ||
         std::holds_alternative<ipc::ReqProcess>(r) || std::holds_alternative<ipc::ReqToggleMode>(r);
}

void serve_client(ServerState& state, ipc::PipeInstance& client, const ServeHooks& hooks) {
  const std::uint32_t pid = client.client_process_id();
  ipc::Transport& conn = client.transport();
  // The transport's deadlines are on the system's clock, not the hooks'.
  auto answer = [&](const ipc::Response& r) {
    return ipc::write_all(conn, ipc::response_encode(r), platform::now_monotonic() + kAnswerWriteSeconds);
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
    auto request = ipc::request_decode(*payload);
    if (!request) {
      hooks.log("pid " + std::to_string(pid) + ": bad request");
      return;
    }
    if (!ipc::request_allowed(client, *request)) {
      hooks.log("pid " + std::to_string(pid) + ": request refused (untrusted client)");
      return;
    }
    if (is_typing_request(*request)) typing = true;
    if (std::holds_alternative<ipc::ReqTelemetryPreview>(*request)) {
      std::string text = hooks.telemetry_preview ? hooks.telemetry_preview() : std::string();
      if (!answer(ipc::RespText{std::move(text)})) return;
      continue;
    }
    if (std::holds_alternative<ipc::ReqQuit>(*request)) {
      // The lock stays held until the process is gone: nothing may change
      // the learned data after this save.
      std::unique_lock lock(state.engine);
      save_learned(state, hooks.now_unix(), hooks.log);
      (void)answer(ipc::RespOk{});
      hooks.log("quit (asked by pid " + std::to_string(pid) + ")");
      hooks.exit_process();
      return;  // only reached when exit_process is a test double
    }
    const double start = hooks.now_monotonic();
    ipc::Response response;
    {
      std::lock_guard lock(state.engine);
      response = hooks.handle(state.processor, *request, hooks.now_unix());
    }
    const double end = hooks.now_monotonic();
    if (std::holds_alternative<ipc::ReqProcess>(*request)) {
      state.process_timings.push(end > start ? (end - start) * 1000.0 : 0.0);
    }
    state.touch(end);
    if (!answer(response)) return;
  }
}

void accept_loop(ServerState& state, std::unique_ptr<ipc::PipeInstance> instance, const std::string& name,
                 const ServeHooks& hooks, std::int64_t cap) {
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
    } else if (auto slot = ClientSlot::admit(state, cap)) {
      // A thread that cannot start drops its connection and its slot with it.
      (void)spawn_detached([&state, &hooks, slot = std::make_shared<ClientSlot>(std::move(*slot)),
                            conn = std::shared_ptr<ipc::PipeInstance>(std::move(instance))]() mutable {
        serve_client(state, *conn, hooks);
        conn.reset();  // closes the instance before the slot is given back
        slot.reset();
      });
    } else {
      instance.reset();  // over the cap: the client sees its pipe closed
    }
    instance = std::move(next);
  }
}

}  // namespace kovra::server
