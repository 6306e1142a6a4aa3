// The other process of the log and crash tests.
//   log <folder> <tag> <n>    append n lines to folder/tip.log
//   fatal <localappdata>      install the crash hook and fail fatally
//   throw <localappdata>      install the crash hook and throw uncaught
//   fault <localappdata>      install the crash hook and write through null
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "desktop/crash.h"
#include "desktop/log.h"
#include "kovra/base/version.h"

using namespace kovra;
using namespace kovra::desktop;

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  std::string mode = argv[1];
  if (mode == "log" && argc == 5) {
    LogWriter w;
    int n = std::atoi(argv[4]);
    std::string pad(300, 'x');
    for (int i = 0; i < n; ++i) w.write(platform::path_from_utf8(argv[2]), "tip.log", std::string(argv[3]) + " " + pad);
    return 0;
  }
  if (mode == "fatal" || mode == "throw" || mode == "fault") {
    platform::env_set("LOCALAPPDATA", argv[2]);
    crash_install_hook("desktop_test_child.exe", kVersion);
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
