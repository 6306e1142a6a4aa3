// A scripted client connection: the bytes it will send, delivered in small
// pieces, and what the server wrote back.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec.h"
#include "ipc/wire.h"

namespace kovra::testing {

class FakeConn : public server::Connection {
 public:
  explicit FakeConn(std::string in, std::size_t piece = 3) : in_(std::move(in)), piece_(piece) {}

  Result<std::size_t> read(std::span<std::uint8_t> buf) override {
    ++reads;
    if (fail_at && pos_ >= *fail_at) return Error{"read failed"};
    std::size_t n = std::min({buf.size(), piece_, in_.size() - pos_});
    std::memcpy(buf.data(), in_.data() + pos_, n);
    pos_ += n;
    max_buf = std::max(max_buf, buf.size());
    return n;
  }
  Status write_all(std::string_view bytes) override {
    if (fail_writes) return Error{"write failed"};
    out += bytes;
    return {};
  }
  void set_read_deadline(std::uint32_t ms) override { deadlines.push_back(ms); }
  std::uint32_t client_pid() override { return 7; }
  bool client_trusted() override { return trusted; }
  bool trusted = true;

  std::size_t consumed() const { return pos_; }

  std::string out;
  std::vector<std::uint32_t> deadlines;
  std::optional<std::size_t> fail_at;
  bool fail_writes = false;
  std::size_t max_buf = 0;
  int reads = 0;

 private:
  std::string in_;
  std::size_t pos_ = 0;
  std::size_t piece_;
};

inline std::string frame(std::string_view payload) {
  std::string f(4, '\0');
  auto n = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) f[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  f += payload;
  return f;
}

// Only the 4-byte length of a frame.
inline std::string frame_len(std::uint32_t n) {
  std::string f(4, '\0');
  for (int i = 0; i < 4; ++i) f[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  return f;
}

// The JSON texts of the frames the server wrote.
inline std::vector<std::string> written_payloads(const std::string& out) {
  std::vector<std::string> v;
  std::size_t at = 0;
  while (at + 4 <= out.size()) {
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(out[at + i])) << (8 * i);
    v.push_back(out.substr(at + 4, n));
    at += 4 + n;
  }
  return v;
}

}  // namespace kovra::testing
