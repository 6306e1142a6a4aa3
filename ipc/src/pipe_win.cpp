// Windows named pipes: both ends use overlapped I/O with one reusable event
// per connection, so that every wait is bounded by its deadline (a client
// that sends nothing must not hold a server thread for ever); each server
// instance is served by one thread.
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ipc/pipe.h"

namespace kovra::ipc {
namespace {

Error sys_error(DWORD code, std::string what) {
  std::error_code ec(static_cast<int>(code), std::system_category());
  return Error{what + ": " + ec.message(), ec};
}

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

std::string token_sid(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return "";
  std::string buf(size, '\0');
  if (!GetTokenInformation(token, TokenUser, buf.data(), size, &size)) return "";
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text)) return "";
  std::string out;
  for (LPWSTR p = text; *p; ++p) out.push_back(static_cast<char>(*p));  // SID text is ASCII
  LocalFree(text);
  return out;
}

bool token_app_container(HANDLE token) {
  DWORD v = 0, size = sizeof v;
  if (!GetTokenInformation(token, TokenIsAppContainer, &v, sizeof v, &size)) return false;
  return v != 0;
}

// The integrity RID of a token; none when it cannot be read.
std::optional<DWORD> token_integrity(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::string buf(size, '\0');
  if (!GetTokenInformation(token, TokenIntegrityLevel, buf.data(), size, &size)) return std::nullopt;
  PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buf.data())->Label.Sid;
  UCHAR n = *GetSidSubAuthorityCount(sid);
  if (n == 0) return std::nullopt;
  return *GetSidSubAuthority(sid, n - 1);
}

enum class Peer { Trusted, Untrusted };
// Whether another process runs as this user, outside an app container, and
// (when `need_medium`) at medium integrity or above.
Peer check_peer(ULONG pid, bool need_medium) {
  if (pid == 0) return Peer::Untrusted;
  Handle proc{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)};
  if (!proc.h) return Peer::Untrusted;
  Handle token;
  if (!OpenProcessToken(proc.h, TOKEN_QUERY, &token.h)) return Peer::Untrusted;
  std::string mine = user_sid();
  if (mine.empty() || token_sid(token.h) != mine) return Peer::Untrusted;
  if (token_app_container(token.h)) return Peer::Untrusted;
  if (need_medium) {
    auto rid = token_integrity(token.h);
    if (!rid || *rid < SECURITY_MANDATORY_MEDIUM_RID) return Peer::Untrusted;
  }
  return Peer::Trusted;
}

// One end of a connection: the pipe handle, opened for overlapped I/O, and
// its event; both are closed with it.
class OverlappedTransport final : public Transport {
 public:
  OverlappedTransport(HANDLE pipe, HANDLE event) : pipe_(pipe), event_(event) {}
  ~OverlappedTransport() override {
    CloseHandle(pipe_);
    CloseHandle(event_);
  }
  // Reads ahead into a buffer of its own: a frame's length and a small
  // payload then come in one read instead of two, and every pipe read costs
  // the system a round of its own (under Wine several calls to its server).
  // What is read beyond the asked bytes stays here for the next read.
  Result<std::size_t> read_some(std::uint8_t* buf, std::size_t n, std::uint32_t wait_ms) override {
    if (n == 0) return std::size_t{0};
    if (ahead_at_ == ahead_.size()) {
      if (n >= kReadAhead) return io(buf, n, wait_ms, false);
      ahead_.resize(kReadAhead);
      auto got = io(ahead_.data(), ahead_.size(), wait_ms, false);
      ahead_.resize(got ? *got : 0);
      ahead_at_ = 0;
      if (!got || *got == 0) return got;
    }
    const std::size_t take = std::min(n, ahead_.size() - ahead_at_);
    std::memcpy(buf, ahead_.data() + ahead_at_, take);
    ahead_at_ += take;
    return take;
  }
  Result<std::size_t> write_some(const std::uint8_t* buf, std::size_t n, std::uint32_t wait_ms) override {
    return io(const_cast<std::uint8_t*>(buf), n, wait_ms, true);
  }
  HANDLE pipe() const { return pipe_; }
  HANDLE event() const { return event_; }

 private:
  Result<std::size_t> io(std::uint8_t* buf, std::size_t n, std::uint32_t wait_ms, bool write) {
    // ReadFile and WriteFile reset the event as the operation begins.
    OVERLAPPED ov{};
    ov.hEvent = event_;
    DWORD count = n > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(n);
    BOOL ok = write ? WriteFile(pipe_, buf, count, nullptr, &ov) : ReadFile(pipe_, buf, count, nullptr, &ov);
    if (!ok) {
      DWORD e = GetLastError();
      if (e == ERROR_BROKEN_PIPE || e == ERROR_NO_DATA || e == ERROR_PIPE_NOT_CONNECTED) return std::size_t{0};
      if (e != ERROR_IO_PENDING) return sys_error(e, write ? "pipe write" : "pipe read");
    }
    DWORD moved = 0;
    // Never INFINITE: a finite deadline stays finite.
    DWORD wait = wait_ms > kWaitCap ? kWaitCap : wait_ms;
    if (GetOverlappedResultEx(pipe_, &ov, &moved, wait, FALSE)) return static_cast<std::size_t>(moved);
    DWORD e = GetLastError();
    CancelIoEx(pipe_, &ov);
    DWORD ignored = 0;
    GetOverlappedResult(pipe_, &ov, &ignored, TRUE);
    if (e == WAIT_TIMEOUT || e == ERROR_IO_INCOMPLETE) return pipe_error(PipeErrorKind::TimedOut, "timed out");
    if (e == ERROR_BROKEN_PIPE || e == ERROR_PIPE_NOT_CONNECTED) return std::size_t{0};
    return sys_error(e, write ? "pipe write" : "pipe read");
  }
  static constexpr std::size_t kReadAhead = 4096;
  HANDLE pipe_;
  HANDLE event_;
  std::vector<std::uint8_t> ahead_;
  std::size_t ahead_at_ = 0;
};

class NamedPipeInstance final : public PipeInstance {
 public:
  NamedPipeInstance(HANDLE h, HANDLE event) : t_(h, event) {}
  // Waits for a client as long as it takes: the accept thread has nothing
  // else to do.
  Status accept() override {
    ResetEvent(t_.event());
    OVERLAPPED ov{};
    ov.hEvent = t_.event();
    if (ConnectNamedPipe(t_.pipe(), &ov)) return {};
    DWORD e = GetLastError();
    if (e == ERROR_PIPE_CONNECTED) return {};
    if (e == ERROR_IO_PENDING) {
      DWORD ignored = 0;
      if (GetOverlappedResult(t_.pipe(), &ov, &ignored, TRUE)) return {};
      e = GetLastError();
    }
    return sys_error(e, "pipe accept");
  }
  std::uint32_t client_process_id() override {
    ULONG pid = 0;
    return GetNamedPipeClientProcessId(t_.pipe(), &pid) ? pid : 0;
  }
  bool client_trusted() override { return check_peer(client_process_id(), true) == Peer::Trusted; }
  Transport& transport() override { return t_; }

 private:
  OverlappedTransport t_;
};

PSECURITY_DESCRIPTOR security_descriptor() {
  static PSECURITY_DESCRIPTOR sd = [] {
    PSECURITY_DESCRIPTOR out = nullptr;
    std::string sid = user_sid();
    if (sid.empty()) return out;
    std::wstring sddl = platform::widen(pipe_sddl(sid));
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &out, nullptr))
      out = nullptr;
    return out;
  }();
  return sd;
}

}  // namespace

std::string user_sid() {
  Handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.h)) return "";
  return token_sid(token.h);
}

bool is_app_container() {
  Handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.h)) return false;
  return token_app_container(token.h);
}

std::uint32_t session_id() {
  DWORD s = 0;
  return ProcessIdToSessionId(GetCurrentProcessId(), &s) ? s : 0;
}

Result<PipeConnection> pipe_connect(const std::string& name, double timeout_s) {
  double deadline = platform::now_monotonic() + timeout_s;
  std::wstring wname = platform::widen(name);
  HANDLE h;
  for (;;) {
    h = CreateFileW(wname.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    DWORD e = GetLastError();
    if (platform::now_monotonic() >= deadline) {
      if (e == ERROR_FILE_NOT_FOUND) return pipe_error(PipeErrorKind::NotFound, "pipe not found");
      return sys_error(e, "pipe connect");
    }
    if (e == ERROR_FILE_NOT_FOUND)
      Sleep(15);
    else
      WaitNamedPipeW(wname.c_str(), 50);
  }
  // Whoever created the name first must not receive keystrokes: the server
  // must be this user's, outside an app container.
  ULONG server_pid = 0;
  if (!GetNamedPipeServerProcessId(h, &server_pid) || check_peer(server_pid, false) != Peer::Trusted) {
    CloseHandle(h);
    return pipe_error(PipeErrorKind::NotFound, "pipe server is not of this user");
  }
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ev) {
    DWORD e = GetLastError();
    CloseHandle(h);
    return sys_error(e, "pipe event");
  }
  return PipeConnection(std::make_unique<OverlappedTransport>(h, ev));
}

Result<std::unique_ptr<PipeInstance>> pipe_create(const std::string& name, bool first_instance) {
  PSECURITY_DESCRIPTOR sd = security_descriptor();
  if (!sd) return Error{"security descriptor", {}};
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), sd, FALSE};
  DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first_instance ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  HANDLE h = CreateNamedPipeW(platform::widen(name).c_str(), open_mode,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                              PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, &sa);
  if (h == INVALID_HANDLE_VALUE) return sys_error(GetLastError(), "pipe create");
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ev) {
    DWORD e = GetLastError();
    CloseHandle(h);
    return sys_error(e, "pipe event");
  }
  return std::unique_ptr<PipeInstance>(std::make_unique<NamedPipeInstance>(h, ev));
}

}  // namespace kovra::ipc
