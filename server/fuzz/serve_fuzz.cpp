// A connection of the server fed any bytes, cut into reads of any sizes, as a
// local process may send them: the server answers each request with one
// whole frame that the client can decode, and ends the connection without
// harm, whatever the frames, their lengths and the requests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ipc/handler.h"
#include "ipc/pipe.h"
#include "server/serve.h"
#include "testing/fake_conn.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra;
  if (size == 0) return 0;
  // The first byte: the client's trust, and how many of the next bytes give
  // the sizes of the reads in turn (1 to 256 bytes each).
  const std::size_t n = data[0] % 8 + 1;
  if (size < 1 + n) return 0;
  testing::FakeClient client(std::string(reinterpret_cast<const char*>(data) + 1 + n, size - 1 - n));
  for (std::size_t i = 0; i < n; ++i) client.conn.pieces.push_back(std::size_t{data[1 + i]} + 1);
  client.trusted = (data[0] & 0x80) == 0;

  server::ServerState state(Processor::create(Engine(), Settings{}), 0.0);
  server::ServeHooks hooks;
  hooks.handle = [](Processor& p, const ipc::Request& r, double now) { return ipc::handle_request(p, r, now); };
  hooks.telemetry_preview = [] { return std::string("{}"); };
  hooks.log = [](const std::string&) {};
  hooks.exit_process = [] {};
  hooks.now_unix = [] { return 1.7e9; };
  hooks.now_monotonic = [] { return 100.0; };
  server::serve_client(state, client, hooks);

  const std::vector<std::string> answers = testing::frame_payloads(client.conn.out);
  std::string again;
  for (const std::string& a : answers) {
    again += ipc::frame_encode(a);
    if (!ipc::response_decode(a)) std::abort();
  }
  if (again != client.conn.out) std::abort();
  return 0;
}
