// Fake ends of the process link: a scripted transport that hands out its bytes
// in small pieces and keeps what was written to it, and the server's view of
// one client around such a transport. No test framework is needed, so the
// fuzz targets use them too.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/pipe.h"
#include "kovra/base/bytes.h"

namespace kovra::testing {

class FakeTransport final : public ipc::Transport {
 public:
  explicit FakeTransport(std::string in = {}, std::size_t piece = 3) : in(std::move(in)), piece(piece) {}

  // The bytes the peer sends, and the most any one read or write moves.
  std::string in;
  std::size_t piece;
  // When not empty: the most each read moves, taken in turn (in place of
  // `piece`; each at least 1).
  std::vector<std::size_t> pieces;
  // After `in`: the end of the stream, or with `silent` a time-out.
  bool silent = false;
  // Reads fail with "read failed" once this many bytes were taken.
  std::optional<std::size_t> fail_at;
  bool fail_writes = false;

  std::string out;                   // what was written
  std::size_t pos = 0;               // how much of `in` was read
  std::vector<std::uint32_t> waits;  // the wait of every read
  std::size_t max_buf = 0;           // the largest buffer handed to a read

  Result<std::size_t> read_some(std::uint8_t* buf, std::size_t n, std::uint32_t wait_ms) override {
    waits.push_back(wait_ms);
    max_buf = std::max(max_buf, n);
    if (fail_at && pos >= *fail_at) return Error{"read failed"};
    if (pos == in.size() && silent) return ipc::pipe_error(ipc::PipeErrorKind::TimedOut, "timed out");
    const std::size_t most = pieces.empty() ? piece : pieces[reads_++ % pieces.size()];
    std::size_t k = std::min({n, most, in.size() - pos});
    std::memcpy(buf, in.data() + pos, k);
    pos += k;
    return k;
  }
  Result<std::size_t> write_some(const std::uint8_t* buf, std::size_t n, std::uint32_t) override {
    if (fail_writes) return Error{"write failed"};
    std::size_t k = std::min(n, piece);
    out.append(reinterpret_cast<const char*>(buf), k);
    return k;
  }

 private:
  std::size_t reads_ = 0;
};

// One connected client as the server sees it.
class FakeClient final : public ipc::PipeInstance {
 public:
  explicit FakeClient(std::string in, std::size_t piece = 3) : conn(std::move(in), piece) {}

  FakeTransport conn;
  std::uint32_t pid = 7;
  bool trusted = true;
  int interrupts = 0;  // calls of interrupt()

  Status accept() override { return {}; }
  std::uint32_t client_process_id() override { return pid; }
  void interrupt() override { ++interrupts; }
  bool client_trusted() override { return trusted; }
  ipc::Transport& transport() override { return conn; }
};

// Only the 4-byte length of a frame.
inline std::string frame_len(std::uint32_t n) {
  std::string f;
  packed_write_u32(f, n);
  return f;
}

// The payloads of the whole frames in `bytes`.
inline std::vector<std::string> frame_payloads(std::string_view bytes) {
  std::vector<std::string> v;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    std::size_t n = read_u32(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
    if (n > bytes.size() - at - 4) break;
    v.emplace_back(bytes.substr(at + 4, n));
    at += 4 + n;
  }
  return v;
}

}  // namespace kovra::testing
