// kovra-pipe: the line interface of kovra-type over the real pipe. Request
// JSON lines in, the running server's Response JSON lines out. The pipe name
// follows TARNIX_DATA as the server's does.
//
// kovra-pipe --bench N: sends the first request line N times and prints the
// round-trip times' p50 and p99 in milliseconds.
//
// kovra-pipe --churn N: N times over, connects, sends the first request line,
// takes its answer and closes, as a crowd of short-lived clients would; then
// prints how many were answered and how many the server closed or refused.
//
// --wait SECONDS (first) sets how long it waits for the pipe and for each
// answer (default 5): tests give their hang guard, so that a loaded machine
// does not turn a slow answer into a failed one.
//
// --reconnect (after --wait) sends a line again over a new connection when
// the server closed the connection before answering it (the server closes an
// idle connection to make room, and the one whose open code another client's
// key ended, and never runs a request that came in as it closed it); without
// it that ends the run. A server that ended while it ran the line could run
// it twice: a test's tool, not a text service.
//
// Exit status: 0 when every line was answered, 1 when a line was refused or
// Quit was answered with anything but Ok (the server could not save and
// serves on), 2 when the server could not be reached or a call failed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ipc/pipe.h"
#include "ipc/wire.h"
#include "kovra/base/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

int bench(kovra::ipc::PipeConnection& conn, const kovra::ipc::Request& request, int n, double wait) {
  using namespace kovra;
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    const double t = platform::now_monotonic();
    auto r = ipc::pipe_call(conn, request, wait);
    if (!r) {
      std::cerr << "kovra-pipe: " << r.error().message << '\n';
      return 2;
    }
    ms.push_back((platform::now_monotonic() - t) * 1000.0);
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  std::printf("round trip of %d requests: p50 %.3f ms, p99 %.3f ms\n", n, at(0.50), at(0.99));
  return 0;
}

int churn(const std::string& name, const kovra::ipc::Request& request, int n, double wait) {
  using namespace kovra;
  int answered = 0, closed = 0;
  for (int i = 0; i < n; ++i) {
    auto conn = ipc::pipe_connect(name, wait);
    if (!conn) {
      std::cerr << "kovra-pipe: " << conn.error().message << '\n';
      return 2;
    }
    if (ipc::pipe_call(*conn, request, wait))
      ++answered;
    else
      ++closed;
  }
  std::printf("churn: %d connections, %d answered, %d closed by the server\n", n, answered, closed);
  return 0;
}

// The server closed the connection before it answered (--reconnect).
bool closed_by_server(const kovra::Error& e) {
  const kovra::ipc::PipeErrorKind kind = kovra::ipc::pipe_error_kind(e);
  return kind == kovra::ipc::PipeErrorKind::Unsent || kind == kovra::ipc::PipeErrorKind::BrokenPipe;
}

// The next request line of standard input, CRs and empty lines skipped;
// none at its end.
std::optional<kovra::Result<kovra::ipc::Request>> next_request() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) return kovra::ipc::request_decode(line);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kovra;
#ifdef _WIN32
  // Exact JSON lines: no CR added on output.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  double wait = 5.0;
  if (argc >= 3 && std::strcmp(argv[1], "--wait") == 0) {
    wait = std::atof(argv[2]);
    if (!(wait > 0)) {
      std::cerr << "kovra-pipe: --wait needs a number of seconds\n";
      return 2;
    }
    argc -= 2;
    argv += 2;
  }
  bool reconnect = false;
  if (argc >= 2 && std::strcmp(argv[1], "--reconnect") == 0) {
    reconnect = true;
    --argc;
    ++argv;
  }
  if (argc == 3 && std::strcmp(argv[1], "--churn") == 0) {
    const int churn_n = std::max(1, std::atoi(argv[2]));
    auto request = next_request();
    if (!request) return 1;
    if (!*request) {
      std::cerr << request->error().message << '\n';
      return 1;
    }
    return churn(ipc::pipe_name(), **request, churn_n, wait);
  }
  auto conn = ipc::pipe_connect(ipc::pipe_name(), wait);
  if (!conn) {
    std::cerr << "kovra-pipe: " << conn.error().message << '\n';
    return 2;
  }
  int bench_n = 0;
  if (argc == 3 && std::strcmp(argv[1], "--bench") == 0) bench_n = std::max(1, std::atoi(argv[2]));
  int status = 0;
  while (auto next = next_request()) {
    auto& request = *next;
    if (!request) {
      std::cerr << request.error().message << '\n';
      status = 1;
      continue;
    }
    if (bench_n > 0) return bench(*conn, *request, bench_n, wait);
    auto response = ipc::pipe_call(*conn, *request, wait);
    if (!response && reconnect && closed_by_server(response.error())) {
      conn = ipc::pipe_connect(ipc::pipe_name(), wait);
      if (!conn) {
        std::cerr << "kovra-pipe: " << conn.error().message << '\n';
        return 2;
      }
      response = ipc::pipe_call(*conn, *request, wait);
    }
    if (!response) {
      std::cerr << "kovra-pipe: " << response.error().message << '\n';
      return 2;
    }
    std::cout << ipc::to_json(*response) << '\n' << std::flush;
    if (std::holds_alternative<ipc::ReqQuit>(*request)) {
      // Any answer but Ok: the server could not save and serves on.
      if (!std::holds_alternative<ipc::RespOk>(*response)) status = 1;
      break;
    }
  }
  return status;
}
