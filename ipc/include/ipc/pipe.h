// The transport of the process link: the data folder, the pipe's name, frames
// and one request/answer exchange within a deadline.
//
// Frames: see ipc/formats/frames.md.
//
// The deadline and framing logic runs over `Transport`, so it is the same for
// Windows named pipes (overlapped I/O) and for the Unix-socket transport that
// the native tests use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "ipc/wire.h"
#include "kovra/base/platform.h"
#include "kovra/base/result.h"

namespace kovra::ipc {

// The largest payload a reader takes; writers apply no limit.
inline constexpr std::uint32_t kMaxFrame = 1048576;
inline constexpr int kProtocolVersion = 2;

// What went wrong on the pipe. Errors carry their kind in `Error::code`
// (generic category) unless they are system errors (system category).
//   Unsent: a call's request could not be written because the other end had
//     closed: the server read none of it, so it may go again over a new
//     connection without being handled twice.
//   Untrusted: a pipe of that name exists but its server is not this user's
//     server (another account or session, or below medium integrity).
enum class PipeErrorKind { NotFound, TimedOut, BrokenPipe, InvalidData, System, Unsent, Untrusted };
PipeErrorKind pipe_error_kind(const Error& e);
Error pipe_error(PipeErrorKind kind, std::string message);

// Waits are in milliseconds. `kWaitCap` is the longest finite wait ever
// handed to the system: 0xFFFFFFFF would mean "forever" to Windows.
inline constexpr std::uint32_t kWaitCap = 0xFFFFFFFEu;
// The remaining time until `deadline` (monotonic seconds) in whole
// milliseconds, rounded down, 0 when passed, capped at kWaitCap.
std::uint32_t remaining_ms(double deadline, double now);

// One end of a byte stream. Each call moves at most `n` bytes, waiting at
// most `wait_ms`; it answers the count moved (0: the other end closed) or an
// error (TimedOut when the wait ran out; the pending operation is then
// cancelled and settled before returning).
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Result<std::size_t> read_some(std::uint8_t* buf, std::size_t n, std::uint32_t wait_ms) = 0;
  virtual Result<std::size_t> write_some(const std::uint8_t* buf, std::size_t n, std::uint32_t wait_ms) = 0;
};

enum class Direction { Read, Write };
// Moves the whole buffer before `deadline` (monotonic seconds). The other end
// closing first is BrokenPipe: "failed to fill whole buffer" on a read,
// "failed to write whole buffer" on a write.
Status pipe_transfer(Transport& t, std::span<std::uint8_t> buf, Direction dir, double deadline);
// Writes all of `bytes` (a whole frame, as the encoders make it) before the
// deadline.
Status write_all(Transport& t, std::string_view bytes, double deadline);

// Reads one frame's payload before the deadline; a deadline of infinity
// waits as long as the peer stays. Once the frame's first byte is in, the
// rest must follow within `rest_seconds` as well, so that a peer stopping
// inside a frame cannot hold the reader however long it may wait for a
// frame. The buffer grows with the bytes that arrive, never by the announced
// length at once, so a peer that announces a large frame and sends little
// costs little memory. A length above kMaxFrame fails with InvalidData
// "frame too large" before any payload byte is read.
Result<std::string> frame_read(Transport& t, double deadline,
                               double rest_seconds = std::numeric_limits<double>::infinity());
// The frame of a payload: its length, then the payload.
std::string frame_encode(std::string_view payload);

// The client end: one request at a time; its owner serialises use. After a
// failed call the stream position is unknown: close and connect anew.
class PipeConnection {
 public:
  PipeConnection() = default;
  explicit PipeConnection(std::unique_ptr<Transport> t) : t_(std::move(t)) {}
  bool is_open() const { return t_ != nullptr; }
  Transport* transport() { return t_.get(); }
  void close() { t_.reset(); }

 private:
  std::unique_ptr<Transport> t_;
};

// Opens the pipe. Absent pipe: retried every 15 ms; busy or refused: a 50 ms
// wait for an instance; the deadline is tested only after a failed open, so a
// time-out of 0 makes exactly one attempt. Whoever took the name first gets
// no keystrokes unless it is this user's server (pipe_server_refusal): any
// other is dropped at once and reported as Untrusted, saying why.
Result<PipeConnection> pipe_connect(const std::string& name, double timeout_s);

// What a client learns of a pipe's server through its own handle of the pipe.
// Nothing here needs the server's process to be opened, which an app
// container may not do.
struct PipeServerFacts {
  // The pipe's owner as SID text; "" when it cannot be read.
  std::string owner_sid;
  // The server's session; none when it cannot be read.
  std::optional<std::uint32_t> session;
  // The integrity RID of the pipe's mandatory label; none when it has none
  // (the system then takes it as medium). A process below medium integrity
  // cannot label an object above its own level, and the objects it makes
  // without a label get its level.
  std::optional<std::uint32_t> label_rid;
};
inline constexpr std::uint32_t kMediumIntegrityRid = 0x2000;
// None when the pipe is this user's server's: owned by `own_sid`, served from
// `own_session`, labelled medium or above. Else an Untrusted error saying
// which of these failed.
std::optional<Error> pipe_server_refusal(const PipeServerFacts& facts, std::string_view own_sid,
                                         std::uint32_t own_session);

// One exchange; one deadline covers the request, the answer's length and its
// payload. A request that could not be written because the server had closed
// the connection fails as Unsent.
Result<Response> pipe_call(PipeConnection& c, const Request& request, double timeout_s);
// The same over a raw payload (the settings program's and tests' use).
Result<std::string> pipe_call_raw(PipeConnection& c, std::string_view request_frame, double timeout_s);

// The server end: one instance per client connection, served synchronously
// by one thread.
class PipeInstance {
 public:
  virtual ~PipeInstance() = default;
  // Blocks until a client is connected.
  virtual Status accept() = 0;
  // The connected client's process id; 0 when it cannot be read.
  virtual std::uint32_t client_process_id() = 0;
  // Ends the connection from any thread: the pending read or write of the
  // instance and every later one end as if the client had closed. The owner
  // still closes the instance.
  virtual void interrupt() = 0;
  // True when the client runs as this process's user, outside an app
  // container and at medium integrity or above: only such clients may read or
  // change the user's data or stop the server.
  virtual bool client_trusted() = 0;
  virtual Transport& transport() = 0;
};
Result<std::unique_ptr<PipeInstance>> pipe_create(const std::string& name, bool first_instance);
inline Status pipe_accept(PipeInstance& p) { return p.accept(); }
inline std::uint32_t pipe_client_process_id(PipeInstance& p) { return p.client_process_id(); }

// ---- account, folder and name ----

// The data folder: TARNIX_DATA unchanged, else APPDATA/Tarnix, else the
// temporary folder's Tarnix; created when missing (failure ignored).
platform::Path data_dir();
// The process user's SID text; "" when it cannot be read.
std::string user_sid();
bool is_service_account_sid(std::string_view sid);
inline bool is_service_account() { return is_service_account_sid(user_sid()); }
bool is_app_container();
// Whether this process runs below medium integrity (a low or untrusted
// level); false when it cannot be read.
bool is_below_medium_integrity();
// The session id of this process; 0 when it cannot be read.
std::uint32_t session_id();
// "\\.\pipe\Tarnix-v2-<sid>-<session>", plus "-<fnv1a64 of the data folder
// as 16 hex digits>" when a data folder is given (TARNIX_DATA set).
std::string pipe_name_for(std::string_view sid, std::uint32_t session, const std::optional<std::string>& data_dir_utf8);
std::string pipe_name();
// The SDDL text of the pipe's security descriptor for a user: owned by the
// user whatever the server's elevation, and labelled medium without a
// no-write-up policy, so that app containers and low processes may still
// write to it while their clients can tell it from a pipe made below medium.
std::string pipe_sddl(std::string_view sid);

// Requests whose row (ipc/records.h) lets only trusted clients send them.
bool request_needs_trust(const Request& r);
// Whether the instance's client may make this request. The server closes the
// connection and logs the refusal otherwise.
inline bool request_allowed(PipeInstance& p, const Request& r) { return !request_needs_trust(r) || p.client_trusted(); }

}  // namespace kovra::ipc
