// The other process of the pipe tests.
//   serve <pipe> echo|stuck   one client: answer each UserWords request with
//                             its query as Text, or read one and never answer
//                             (it waits until killed, at most the hang guard)
//   home <name> <switch> <0|1> <at>  offers one choice to the switch home of
//                             that name: exit 0 when the home holds it, 5
//                             when it holds a newer one, 2 without a home
#include <chrono>
#include <string>
#include <thread>

#include "ipc/pipe.h"
#include "ipc/switch_home.h"
#include "testing/hang_guard.h"

using namespace kovra;
using namespace kovra::ipc;

static int serve(const std::string& name, const std::string& mode) {
  auto inst = pipe_create(name, true);
  if (!inst) return 2;
  if (!pipe_accept(**inst)) return 3;
  Transport& t = (*inst)->transport();
  for (;;) {
    auto payload = frame_read(t, platform::now_monotonic() + testing::hang_guard_seconds());
    if (!payload) return 0;  // the client went away
    if (mode == "stuck") {
      std::this_thread::sleep_for(testing::hang_guard());
      return 0;
    }
    auto req = request_decode(*payload);
    std::string text = "?";
    if (req && std::holds_alternative<ReqUserWords>(*req)) text = std::get<ReqUserWords>(*req).query;
    if (!write_all(t, response_encode(RespText{text}), platform::now_monotonic() + testing::hang_guard_seconds()))
      return 4;
  }
}

static int offer(const std::string& name, const std::string& which, const std::string& on, const std::string& at) {
  auto home = switch_home_open(name);
  if (!home) return 2;
  for (UserSwitch s : kAllUserSwitches)
    if (user_switch_name(s) == which)
      return home->offer(s, Choice{on == "1", std::stod(at)}, platform::now_unix()) ? 0 : 5;
  return 1;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "serve") return serve(argv[2], argv[3]);
  if (argc == 6 && std::string(argv[1]) == "home") return offer(argv[2], argv[3], argv[4], argv[5]);
  return 1;
}
