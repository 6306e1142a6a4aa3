// kovra-type --models DIR [--models DIR]... --user DIR
//
// Runs the whole typing logic from outside: one pipe request per line on
// standard input, one answer per line on standard output.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "session.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
  std::vector<kovra::platform::Path> models;
  std::optional<kovra::platform::Path> user;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if ((a == "--models" || a == "--user") && i + 1 < argc) {
      kovra::platform::Path dir = kovra::platform::Path(
          std::u8string(reinterpret_cast<const char8_t*>(argv[i + 1]),
                        reinterpret_cast<const char8_t*>(argv[i + 1]) + std::strlen(argv[i + 1])));
      if (a == "--models")
        models.push_back(std::move(dir));
      else
        user = std::move(dir);
      ++i;
    } else {
      std::cerr << "usage: kovra-type --models DIR [--models DIR]... --user DIR\n";
      return 2;
    }
  }
  if (!user) {
    std::cerr << "usage: kovra-type --models DIR [--models DIR]... --user DIR\n";
    return 2;
  }
#ifdef _WIN32
  // The answers are exact JSON lines: no CR added on output, none expected on input.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  kovra::Processor p = kovra::Processor::open(models, *user);
  return kovra::type_tool::run(p, std::cin, std::cout, std::cerr);
}
