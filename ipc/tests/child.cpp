// The other process of the multi-process tests.
//   serve <pipe> echo|stuck   one client: answer each UserWords request with
//                             its query as Text, or read one and never answer
//   log <folder> <tag> <n>    append n lines to folder/tip.log
//   fatal <localappdata>      install the crash hook and fail fatally
//   throw <localappdata>      install the crash hook and throw uncaught
//   fault <localappdata>      install the crash hook and write through null
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "ipc/crash.h"
#include "ipc/log.h"
#include "ipc/pipe.h"

using namespace kovra;
using namespace kovra::ipc;

static int serve(const std::string& name, const std::string& mode) {
  auto inst = pipe_create(name, true);
  if (!inst) return 2;
  if (!pipe_accept(**inst)) return 3;
  Transport& t = (*inst)->transport();
  for (;;) {
    auto payload = frame_read(t, platform::now_monotonic() + 60);
    if (!payload) return 0;  // the client went away
    if (mode == "stuck") {
      std::this_thread::sleep_for(std::chrono::seconds(30));
      return 0;
    }
    auto req = request_decode(*payload);
    std::string text = "?";
    if (req && std::holds_alternative<ReqUserWords>(*req)) text = std::get<ReqUserWords>(*req).query;
    std::string frame = response_encode(RespText{text});
    std::string_view body(frame);
    body.remove_prefix(4);
    if (!frame_write(t, body, platform::now_monotonic() + 60)) return 4;
  }
}

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  std::string mode = argv[1];
  if (mode == "serve" && argc == 4) return serve(argv[2], argv[3]);
  if (mode == "log" && argc == 5) {
    LogWriter w;
    int n = std::atoi(argv[4]);
    std::string pad(300, 'x');
    for (int i = 0; i < n; ++i) w.write(platform::path_from_utf8(argv[2]), "tip.log", std::string(argv[3]) + " " + pad);
    return 0;
  }
  if (mode == "fatal" || mode == "throw" || mode == "fault") {
    platform::env_set("LOCALAPPDATA", argv[2]);
    crash_install_hook("ipc_test_child.exe", "0.3.20");
    if (mode == "fatal") crash_fatal("lost the 'secret' key");
    if (mode == "fault") {
      volatile int* nowhere = reinterpret_cast<int*>(static_cast<std::uintptr_t>(std::atoi("0")));
      *nowhere = 1;
      return 0;
    }
    throw std::runtime_error("uncaught \"quoted\" failure");
  }
  return 1;
}
