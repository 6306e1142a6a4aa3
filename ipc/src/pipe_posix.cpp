// Unix-socket stand-in for the named pipe, so that the frame and deadline
// logic runs natively in tests. The pipe name is the socket's path.
#include "ipc/pipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kovra::ipc {
namespace {

// Builds an Error from an errno value. The message joins the name of the failed step with the
// system's text for that errno, and the error code carries the same errno in the system category
// so callers can match on it.
Error sys_error(int err, std::string what) {
  return Error{what + ": " + std::strerror(err), std::error_code(err, std::system_category())};
}

// One connected stream socket used as a Transport. It owns the descriptor and closes it when
// destroyed. Reads and writes both go through move(), which waits with poll and then makes a
// single recv or send, so a call may transfer fewer than n bytes.
class SocketTransport final : public Transport {
 public:
  explicit SocketTransport(int fd) : fd_(fd) {}
  ~SocketTransport() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Result<std::size_t> read_some(std::uint8_t* buf, std::size_t n, std::uint32_t wait_ms) override {
    return move(buf, n, wait_ms, POLLIN, [&] { return ::recv(fd_, buf, n, 0); });
  }
  Result<std::size_t> write_some(const std::uint8_t* buf, std::size_t n, std::uint32_t wait_ms) override {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE;
    // move() then reports that as a zero-byte transfer.
    return move(nullptr, n, wait_ms, POLLOUT, [&] { return ::send(fd_, buf, n, MSG_NOSIGNAL); });
  }
  int fd() const { return fd_; }

 private:
  template <typename F>
  Result<std::size_t> move(void*, std::size_t, std::uint32_t wait_ms, short events, F io) {
    pollfd p{fd_, events, 0};
    // poll takes its timeout as a signed int, so larger waits are clamped to INT_MAX. For example,
    // 0xFFFFFFFF becomes 0x7fffffff instead of wrapping to -1, which poll would take as "wait for
    // ever".
    int timeout = wait_ms > 0x7fffffffu ? 0x7fffffff : static_cast<int>(wait_ms);
    int r;
    // A signal that interrupts poll makes it start again with the same timeout.
    do r = ::poll(&p, 1, timeout);
    while (r < 0 && errno == EINTR);
    if (r < 0) return sys_error(errno, "poll");
    if (r == 0) return pipe_error(PipeErrorKind::TimedOut, "timed out");
    ssize_t got;
    do got = io();
    while (got < 0 && errno == EINTR);
    if (got < 0) {
      // A peer that vanished during the transfer reads the same as an orderly close: zero bytes,
      // not an error.
      if (errno == EPIPE || errno == ECONNRESET) return std::size_t{0};
      return sys_error(errno, "transfer");
    }
    return static_cast<std::size_t>(got);
  }
  int fd_;
};

// The memset supplies the terminating NUL, so the name must be strictly shorter than sun_path.
// With the usual 108-byte field, names of up to 107 bytes fit.
bool fill_addr(const std::string& name, sockaddr_un& a) {
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (name.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, name.data(), name.size());
  return true;
}

// The listening socket of a name. Every instance of the name in this process
// accepts from it, as every instance of a named pipe waits for a client of
// its own; it closes with the last instance.
struct Listener {
  explicit Listener(int f) : fd(f) {}
  ~Listener() { ::close(fd); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int fd;
};

std::mutex listeners_mutex;
// Maps each socket path to its listener. Entries are weak, so the listener closes when its last
// SocketInstance is destroyed. An expired entry stays in the map until a later first instance of
// the same name overwrites it.
std::map<std::string, std::weak_ptr<Listener>> listeners;

// One server-side instance. It shares its name's listener and, after accept, owns a single client
// connection. transport(), client_process_id() and client_trusted() only have a connection to work
// on once accept has succeeded.
class SocketInstance final : public PipeInstance {
 public:
  explicit SocketInstance(std::shared_ptr<Listener> listener) : listener_(std::move(listener)) {}
  Status accept() override {
    int fd;
    // Several instances may block in accept on the same listening socket; each incoming client
    // goes to one of them.
    do fd = ::accept(listener_->fd, nullptr, nullptr);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return sys_error(errno, "accept");
    // Accepting again on the same instance replaces the previous connection, and its descriptor is
    // closed.
    conn_ = std::make_unique<SocketTransport>(fd);
    return {};
  }
  std::uint32_t client_process_id() override {
    ucred c{};
    socklen_t len = sizeof c;
    // Returns 0 when there is no connection or the credentials cannot be read.
    if (!conn_ || ::getsockopt(conn_->fd(), SOL_SOCKET, SO_PEERCRED, &c, &len) != 0) return 0;
    return static_cast<std::uint32_t>(c.pid);
  }
  // A shut-down socket wakes its poll and reads as closed, whichever thread
  // waits on it.
  void interrupt() override {
    // This uses shutdown rather than close, so the descriptor stays open and valid for the thread
    // that is still polling it.
    if (conn_) ::shutdown(conn_->fd(), SHUT_RDWR);
  }
  bool client_trusted() override {
    ucred c{};
    socklen_t len = sizeof c;
    if (!conn_ || ::getsockopt(conn_->fd(), SOL_SOCKET, SO_PEERCRED, &c, &len) != 0) return false;
    // The peer is trusted only when its user id equals this process's real user id.
    return c.uid == ::getuid();
  }
  Transport& transport() override { return *conn_; }

 private:
  std::shared_ptr<Listener> listener_;
  std::unique_ptr<SocketTransport> conn_;
};

}  // namespace

// The deadline counts from entry. Each attempt uses a fresh socket, and the deadline is checked
// only after a failed attempt, so at least one connect is made even with a zero timeout.
Result<PipeConnection> pipe_connect(const std::string& name, double timeout_s) {
  double deadline = platform::now_monotonic() + timeout_s;
  sockaddr_un a;
  if (!fill_addr(name, a)) return pipe_error(PipeErrorKind::NotFound, "pipe name too long");
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return sys_error(errno, "socket");
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      ucred c{};
      socklen_t len = sizeof c;
      // A server under another user id is dropped before anything is written to it.
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &len) != 0 || c.uid != ::getuid()) {
        ::close(fd);
        return pipe_error(PipeErrorKind::Untrusted,
                          "pipe server of another account (uid " + std::to_string(c.uid) + ")");
      }
      return PipeConnection(std::make_unique<SocketTransport>(fd));
    }
    int err = errno;
    ::close(fd);
    // ENOENT (no socket file) and ECONNREFUSED (no listener on the file) both count as the pipe
    // being absent. Only these are reported as NotFound once time runs out.
    bool absent = err == ENOENT || err == ECONNREFUSED;
    if (platform::now_monotonic() >= deadline) {
      if (absent) return pipe_error(PipeErrorKind::NotFound, "pipe not found");
      return sys_error(err, "connect");
    }
    // An absent pipe is retried every 15 ms and any other failure every 50 ms, so the last sleep
    // can pass the deadline by up to that long.
    std::this_thread::sleep_for(std::chrono::milliseconds(absent ? 15 : 50));
  }
}

Result<std::unique_ptr<PipeInstance>> pipe_create(const std::string& name, bool first_instance) {
  // A socket path has one listener; "first instance" means it must not
  // exist, a later one shares the listener an earlier instance made.
  sockaddr_un a;
  if (!fill_addr(name, a)) return sys_error(ENAMETOOLONG, "pipe create");
  std::lock_guard lock(listeners_mutex);
  if (!first_instance) {
    auto it = listeners.find(name);
    std::shared_ptr<Listener> listener = it == listeners.end() ? nullptr : it->second.lock();
    // A later instance never creates a socket: if no live listener exists for the name, it fails
    // with ENOENT.
    if (!listener) return sys_error(ENOENT, "pipe create");
    return std::unique_ptr<PipeInstance>(std::make_unique<SocketInstance>(std::move(listener)));
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return sys_error(errno, "socket");
  // bind refuses a path that already exists, which is how a first instance requires the name to be
  // new. A backlog of 8 bounds the connections waiting for an accept.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
    int err = errno;
    ::close(fd);
    return sys_error(err, "pipe create");
  }
  auto listener = std::make_shared<Listener>(fd);
  listeners[name] = listener;
  return std::unique_ptr<PipeInstance>(std::make_unique<SocketInstance>(std::move(listener)));
}

// On this platform these report no account SID, no app container, integrity not below medium, and
// session 0.
std::string user_sid() { return ""; }
bool is_app_container() { return false; }
bool is_below_medium_integrity() { return false; }
std::uint32_t session_id() { return 0; }

}  // namespace kovra::ipc
