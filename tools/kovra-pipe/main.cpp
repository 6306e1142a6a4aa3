// kovra-pipe: the line interface of kovra-type over the real pipe. Request
// JSON lines in, the running server's Response JSON lines out. The pipe name
// follows TARNIX_DATA as the server's does.
//
// Exit status: 0 when every line was answered, 1 when a line was refused, 2
// when the server could not be reached or a call failed.
#include <cstdio>
#include <iostream>
#include <string>

#include "ipc/pipe.h"
#include "ipc/wire.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main() {
  using namespace kovra;
#ifdef _WIN32
  // Exact JSON lines: no CR added on output.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  auto conn = ipc::pipe_connect(ipc::pipe_name(), 5.0);
  if (!conn) {
    std::cerr << "kovra-pipe: " << conn.error().message << '\n';
    return 2;
  }
  int status = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    auto request = ipc::request_decode(line);
    if (!request) {
      std::cerr << request.error().message << '\n';
      status = 1;
      continue;
    }
    auto response = ipc::pipe_call(*conn, *request, 5.0);
    if (!response) {
      std::cerr << "kovra-pipe: " << response.error().message << '\n';
      return 2;
    }
    std::cout << ipc::to_json(*response) << '\n' << std::flush;
    if (std::holds_alternative<ipc::ReqQuit>(*request)) break;
  }
  return status;
}
