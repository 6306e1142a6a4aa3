// Windows named pipes: both ends use overlapped I/O with one reusable event
// per connection, so that every wait is bounded by its deadline (a client
// that sends nothing must not hold a server thread for ever); each server
// instance is served by one thread.
#include "ipc/pipe.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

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

std::string sid_text(PSID sid) {
  LPWSTR text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text)) return "";
  std::string out;
  for (LPWSTR p = text; *p; ++p) out.push_back(static_cast<char>(*p));  // SID text is ASCII
  LocalFree(text);
  return out;
}

std::string token_sid(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return "";
  std::string buf(size, '\0');
  if (!GetTokenInformation(token, TokenUser, buf.data(), size, &size)) return "";
  return sid_text(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid);
}

// The last sub-authority of an integrity SID: its level.
std::optional<DWORD> integrity_rid(PSID sid) {
  if (!sid || !IsValidSid(sid)) return std::nullopt;
  UCHAR n = *GetSidSubAuthorityCount(sid);
  if (n == 0) return std::nullopt;
  return *GetSidSubAuthority(sid, n - 1);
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
  return integrity_rid(reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buf.data())->Label.Sid);
}

// Whether a client process runs as this user, outside an app container and
// at medium integrity or above. The server may open its clients' processes.
bool client_process_trusted(ULONG pid) {
  if (pid == 0) return false;
  Handle proc{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)};
  if (!proc.h) return false;
  Handle token;
  if (!OpenProcessToken(proc.h, TOKEN_QUERY, &token.h)) return false;
  std::string mine = user_sid();
  if (mine.empty() || token_sid(token.h) != mine) return false;
  if (token_app_container(token.h)) return false;
  auto rid = token_integrity(token.h);
  return rid && *rid >= SECURITY_MANDATORY_MEDIUM_RID;
}

// The integrity level of the first mandatory label of an access list.
std::optional<DWORD> label_rid(PACL sacl) {
  if (!sacl) return std::nullopt;
  for (DWORD i = 0; i < sacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!GetAce(sacl, i, reinterpret_cast<void**>(&ace)) || !ace) continue;
    if (ace->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE) continue;
    return integrity_rid(&reinterpret_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace)->SidStart);
  }
  return std::nullopt;
}

// What a client's handle of the pipe tells of its server: only the handle is
// used (its security needs no more than the read access the client has), so
// an app container learns as much as any client.
PipeServerFacts server_facts(HANDLE pipe) {
  PipeServerFacts f;
  ULONG session = 0;
  if (GetNamedPipeServerSessionId(pipe, &session)) f.session = session;
  PSID owner = nullptr;
  PACL sacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, &sacl, &sd) == ERROR_SUCCESS) {
    f.owner_sid = sid_text(owner);
    if (auto rid = label_rid(sacl)) f.label_rid = *rid;
    LocalFree(sd);
  }
  return f;
}

// One end of a connection: the pipe handle, opened for overlapped I/O, and
// its event; both are closed with it.
//
// A server's end also has a stop event: once it is set, the pending read or
// write and every later one end as if the client had closed, so another
// thread can end the connection without racing the one that serves it.
class OverlappedTransport final : public Transport {
 public:
  OverlappedTransport(HANDLE pipe, HANDLE event, HANDLE stop = nullptr) : pipe_(pipe), event_(event), stop_(stop) {}
  ~OverlappedTransport() override {
    CloseHandle(pipe_);
    CloseHandle(event_);
    if (stop_) CloseHandle(stop_);
  }
  // Reads ahead into a buffer of its own: a frame's length and a small
  // payload then come in one read instead of two, and every pipe read costs
  // the system a round of its own (under Wine several calls to its server).
  // What is read beyond the asked bytes stays here for the next read.
  Result<std::size_t> read_some(std::uint8_t* buf, std::size_t n, std::uint32_t wait_ms) override {
    if (n == 0 || stopped()) return std::size_t{0};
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
  void stop() {
    if (stop_) SetEvent(stop_);
  }

 private:
  bool stopped() const { return stop_ && WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0; }

  Result<std::size_t> io(std::uint8_t* buf, std::size_t n, std::uint32_t wait_ms, bool write) {
    if (stopped()) return std::size_t{0};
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
    DWORD e;
    if (!stop_) {
      if (GetOverlappedResultEx(pipe_, &ov, &moved, wait, FALSE)) return static_cast<std::size_t>(moved);
      e = GetLastError();
    } else {
      HANDLE both[2] = {event_, stop_};
      const DWORD w = WaitForMultipleObjects(2, both, FALSE, wait);
      if (w == WAIT_OBJECT_0) {
        if (GetOverlappedResult(pipe_, &ov, &moved, FALSE)) return static_cast<std::size_t>(moved);
        e = GetLastError();
      } else {
        e = w == WAIT_TIMEOUT ? WAIT_TIMEOUT : w == WAIT_OBJECT_0 + 1 ? ERROR_OPERATION_ABORTED : GetLastError();
      }
    }
    CancelIoEx(pipe_, &ov);
    DWORD ignored = 0;
    GetOverlappedResult(pipe_, &ov, &ignored, TRUE);
    if (stopped()) return std::size_t{0};
    if (e == WAIT_TIMEOUT || e == ERROR_IO_INCOMPLETE) return pipe_error(PipeErrorKind::TimedOut, "timed out");
    if (e == ERROR_BROKEN_PIPE || e == ERROR_PIPE_NOT_CONNECTED) return std::size_t{0};
    return sys_error(e, write ? "pipe write" : "pipe read");
  }
  static constexpr std::size_t kReadAhead = 4096;
  HANDLE pipe_;
  HANDLE event_;
  HANDLE stop_;
  std::vector<std::uint8_t> ahead_;
  std::size_t ahead_at_ = 0;
};

class NamedPipeInstance final : public PipeInstance {
 public:
  NamedPipeInstance(HANDLE h, HANDLE event, HANDLE stop) : t_(h, event, stop) {}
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
  void interrupt() override { t_.stop(); }
  bool client_trusted() override { return client_process_trusted(client_process_id()); }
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

bool is_below_medium_integrity() {
  Handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.h)) return false;
  auto rid = token_integrity(token.h);
  return rid && *rid < SECURITY_MANDATORY_MEDIUM_RID;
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
  // Whoever created the name first must not receive keystrokes: the pipe is
  // dropped before anything is written to it unless it is this user's
  // server's.
  if (auto refused = pipe_server_refusal(server_facts(h), user_sid(), session_id())) {
    CloseHandle(h);
    return *refused;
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
  HANDLE stop = ev ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
  if (!stop) {
    DWORD e = GetLastError();
    if (ev) CloseHandle(ev);
    CloseHandle(h);
    return sys_error(e, "pipe event");
  }
  return std::unique_ptr<PipeInstance>(std::make_unique<NamedPipeInstance>(h, ev, stop));
}

}  // namespace kovra::ipc
