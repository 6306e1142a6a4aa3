// tarnix-server.exe: the one engine server of a user's session. No window and
// no console; everything it reports goes to server.log.
#include <windows.h>
#include <shellapi.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "assistant_win.h"
#include "desktop/crash.h"
#include "desktop/log.h"
#include "ipc/handler.h"
#include "ipc/pipe.h"
#include "ipc/switch_home.h"
#include "kovra/base/bytes.h"
#include "kovra/base/files.h"
#include "kovra/base/platform.h"
#include "kovra/base/threads.h"
#include "kovra/base/version.h"
#include "server/maintenance.h"
#include "server/pinyin_loader.h"
#include "server/serve.h"
#include "server/state.h"
#include "server/telemetry.h"
#include "server/update_check.h"

namespace kovra::server {
namespace {

void server_log(const std::string& text) { desktop::log_write("server.log", text); }

[[noreturn]] void exit_now() { ::ExitProcess(0); }

ServeHooks serve_hooks(ServerState& state, const platform::Path& data) {
  ServeHooks h;
  h.handle = [](Processor& p, const ipc::Request& r, double now) { return ipc::handle_request(p, r, now); };
  h.telemetry_preview = [&state, data] { return telemetry_preview_text(state, data, system_report_sources()); };
  h.log = server_log;
  h.exit_process = [] { exit_now(); };
  h.now_unix = [] { return platform::now_unix(); };
  h.now_monotonic = [] { return platform::now_monotonic(); };
  return h;
}

bool has_quit_arg() {
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  bool quit = false;
  for (int i = 0; argv && i < argc; ++i) quit = quit || std::wstring_view(argv[i]) == L"--quit";
  if (argv) ::LocalFree(argv);
  return quit;
}

// Wine does not honour the first-instance flag of named pipes; a named mutex
// derived from the pipe name keeps a second server out on both systems. The
// handle is kept open for the life of the process.
bool take_instance_mutex(const std::string& pipe) {
  std::string name = "Local\\TarnixServer-" + hex16(fnv1a64(pipe));
  std::wstring wide(name.begin(), name.end());
  HANDLE h = ::CreateMutexW(nullptr, FALSE, wide.c_str());
  if (!h) return false;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(h);
    return false;
  }
  return true;
}

// The test profile may lower the client limit (TARNIX_TEST_CLIENT_LIMIT, 1 to
// the normal limit), so that a test fills it with a few clients.
std::int64_t client_limit(bool test_profile) {
  if (!test_profile) return kMaxClients;
  const platform::EnvValue v = platform::env_get("TARNIX_TEST_CLIENT_LIMIT");
  std::int64_t n = 0;
  const char* end = v.utf8.data() + v.utf8.size();
  if (v.state != platform::EnvState::Set || std::from_chars(v.utf8.data(), end, n).ptr != end) return kMaxClients;
  return n >= 1 && n <= kMaxClients ? n : kMaxClients;
}

std::string rows_text(const std::shared_ptr<const CodeTable>& t) {
  return t ? std::to_string(t->size()) : std::string("missing");
}

// tarnix-server --quit: asks the running server to save and end. Exit code 0
// when it did (or no server runs), 1 when it could not save and serves on (the
// reason on stderr), 2 when it did not answer.
int quit_server(const std::string& name) {
  auto c = ipc::pipe_connect(name, 0.5);
  if (!c) return 0;
  auto answer = ipc::pipe_call(*c, ipc::ReqQuit{}, 5.0);
  if (!answer) {
    std::fprintf(stderr, "tarnix-server: no answer to quit: %s\n", answer.error().message.c_str());
    return 2;
  }
  if (std::holds_alternative<ipc::RespOk>(*answer)) return 0;
  const auto* text = std::get_if<ipc::RespText>(&*answer);
  std::fprintf(stderr, "tarnix-server: the server did not quit: %s\n", text ? text->text.c_str() : "unexpected answer");
  return 1;
}

int server_main() {
  const std::string name = ipc::pipe_name();
  if (has_quit_arg()) return quit_server(name);
  desktop::crash_install_hook("tarnix-server.exe", kVersion);

  if (!take_instance_mutex(name)) {
    server_log("not serving " + name + ": another server holds the name");
    return 0;
  }
  auto first = ipc::pipe_create(name, true);
  if (!first) {
    server_log("not serving " + name + ": " + error_text(first.error()));
    return 0;
  }

  const platform::Path data = ipc::data_dir();
  // Before anything is saved: a save killed with an earlier server left its
  // temporary file, which would take disk space for good.
  (void)remove_stale_temporary_files(data, user_file_names());
  const platform::Path program = platform::module_dir().value_or(platform::Path());
  const double t0 = platform::now_monotonic();
  std::vector<platform::Path> dirs{data / "models", program};
  Processor processor = Processor::open(dirs, data);
  processor.stats.offset = platform::standard_utc_offset_seconds();
  // A server after another (an update, a crash, a kill) starts in the
  // switches the user last chose, wherever; only the first of a logon starts
  // in the start mode.
  std::shared_ptr<ipc::SwitchHome> switches = ipc::switch_home_open(ipc::switch_home_name(name));
  if (switches) {
    (void)ipc::follow_switches(processor, *switches, platform::now_unix());
  } else {
    server_log("the user's switch home cannot be opened: switches chosen elsewhere are not followed");
  }
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.1f", (platform::now_monotonic() - t0) * 1000.0);
  server_log("serving " + name + " \xC2\xB7 processor ready in " + ms + " ms (wubi " +
             rows_text(processor.engine.wubi) + ", pinyin " + rows_text(processor.engine.pinyin) + ") \xC2\xB7 data " +
             platform::path_to_utf8(data));

  // Lives until the process ends; the detached threads share it.
  auto* state = new ServerState(std::move(processor), platform::now_monotonic());
  state->switches = std::move(switches);
  // Before any client: a quit that comes at once saves the switches too.
  state->settings_file.emplace(SettingsFollower::create(data / "settings.json", state->processor, server_log));
  PinyinModelPaths paths;
  {
    std::lock_guard lock(state->engine);
    paths = pinyin_model_paths(state->processor);
  }
  const bool test_profile = platform::env_get("TARNIX_DATA").state != platform::EnvState::Unset;
  if (!spawn_detached([paths, state, delay = pinyin_load_test_delay(test_profile)] {
        pinyin_model_loader(
            paths, *state, server_log, [] { return platform::now_monotonic(); }, delay);
      }))
    paths.load->finish(std::nullopt);  // the model is then opened in place

  MaintenanceHooks mh{server_log, [] { exit_now(); }, [] { return platform::now_unix(); },
                      [] { return platform::now_monotonic(); }};
  (void)spawn_detached([state, test_profile, mh] { maintenance_loop(*state, test_profile, mh); });
  // The test profile stays off the network and the user's desktop.
  if (!test_profile) {
    start_update_check_thread(*state, data, server_log);
    start_telemetry_thread(*state, data, server_log);
    start_screenshot_hotkey(*state, program);
    start_lookup(*state, program);
  }
  static const ServeHooks hooks = serve_hooks(*state, data);
  accept_loop(*state, std::move(*first), name, hooks, client_limit(test_profile));
}

}  // namespace
}  // namespace kovra::server

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return kovra::server::server_main(); }
