// The server's side of a connection: reading one frame (a 4-byte
// little-endian payload length, then that many bytes of JSON) from a client.
//
// A client may announce up to 1,048,576 bytes; the buffer grows with the
// bytes that actually arrive, so a client that announces a large frame and
// sends little costs little memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kovra/base/result.h"

namespace kovra::server {

inline constexpr std::uint32_t kMaxFrame = 1048576;

// One client connection as the server sees it. The transport decides what a
// deadline means (Windows: overlapped reads waited on with a time-out).
class Connection {
 public:
  virtual ~Connection() = default;
  // Bytes read into `buf` (at least one), or 0 at the end of the stream, or
  // an error (a passed deadline is an error).
  virtual Result<std::size_t> read(std::span<std::uint8_t> buf) = 0;
  // Writes all bytes or fails.
  virtual Status write_all(std::string_view bytes) = 0;
  // Limit for each following read in milliseconds; 0 waits for ever.
  virtual void set_read_deadline(std::uint32_t ms) = 0;
  // The client's process id, 0 when unknown.
  virtual std::uint32_t client_pid() = 0;
  // Whether the client runs as this user at medium integrity or above; only
  // such a client may read or change the user's data or stop the server.
  virtual bool client_trusted() { return true; }
};

// One whole frame's payload. Errors: "failed to fill whole buffer" at the
// end of the stream, "frame too large" past the limit (no payload byte is
// read), or the transport's error.
Result<std::string> frame_read(Connection& conn);

}  // namespace kovra::server
