/*
 * Reads one length-prefixed frame from a Connection. read_exact fills a buffer through repeated
 * reads; frame_read reads the 4-byte length, refuses any length above kMaxFrame, then grows the
 * payload in 64 KiB steps as bytes arrive.
 */
#include "codec.h"

#include <algorithm>

#include "kovra/base/bytes.h"

namespace kovra::server {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

Status read_exact(Connection& conn, std::uint8_t* dst, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    auto r = conn.read(std::span<std::uint8_t>(dst + got, n - got));
    if (!r) return r.error();
    // A 0 read is the end of the stream before the buffer was full.
    if (*r == 0) return Error{"failed to fill whole buffer"};
    // The min keeps got from passing n if a transport reports more bytes than the room it was
    // given.
    got += std::min(*r, n - got);
  }
  return {};
}

}  // namespace

Result<std::string> frame_read(Connection& conn) {
  std::uint8_t head[4];
  if (auto s = read_exact(conn, head, 4); !s) return s.error();
  const std::uint32_t len = read_u32(head);
  if (len > kMaxFrame) return Error{"frame too large"};
  std::string payload;
  while (payload.size() < len) {
    std::size_t step = std::min<std::size_t>(kChunk, len - payload.size());
    std::size_t at = payload.size();
    payload.resize(at + step);
    if (auto s = read_exact(conn, reinterpret_cast<std::uint8_t*>(payload.data()) + at, step); !s) return s.error();
  }
  return payload;
}

}  // namespace kovra::server
