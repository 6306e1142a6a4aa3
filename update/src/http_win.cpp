// The web transport over WinHTTP: the system's TLS (1.2 or newer) with its
// certificate and host-name checks left on, no proxy from anywhere, at most
// five redirects and never from HTTPS down to HTTP, no cookies.
#include "update/http.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "kovra/base/platform.h"
#include "update/web.h"

namespace kovra::update {

namespace {

#ifndef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
// Defined here only when the headers in use lack the name; a system that refuses the flag is
// handled where the protocols are set.
#define WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 0x00002000
#endif

// Converts `n` UTF-16 units to UTF-8 in two passes, first asking for the length and then filling
// the string; a conversion that fails gives an empty string rather than an error.
std::string narrow(const wchar_t* w, int n) {
  int len = ::WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(len, 0)), '\0');
  if (len > 0) ::WideCharToMultiByte(CP_UTF8, 0, w, n, out.data(), len, nullptr, nullptr);
  return out;
}

// Wine reports a receive time-out as the socket's own.
bool is_timeout(DWORD code) { return code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT || code == ERROR_TIMEOUT; }

// The system's words for an error, WinHTTP's own ones included.
std::string error_description(DWORD code) {
  // FormatMessageW allocates the text itself and hands its address back through the cast pointer;
  // it is freed with LocalFree whether or not any text came back.
  wchar_t* text = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = nullptr;
  // WinHTTP's codes keep their texts in winhttp.dll rather than in the system's table, so that
  // module is searched for them instead.
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    module = ::GetModuleHandleW(L"winhttp.dll");
    flags |= FORMAT_MESSAGE_FROM_HMODULE;
  } else {
    flags |= FORMAT_MESSAGE_FROM_SYSTEM;
  }
  DWORD n = ::FormatMessageW(flags, module, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text) out = narrow(text, static_cast<int>(n));
  if (text) ::LocalFree(text);
  // Trailing line breaks, spaces and full stops are trimmed so the code can follow directly, as in
  // "The operation timed out (N)".
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  if (is_timeout(code) && out.empty()) out = "the operation timed out";
  if (out.empty()) out = "system error";
  return out + " (" + std::to_string(code) + ")";
}

// A time-out code becomes TimedOut and every other code Transport; status stays 0 because no
// answer arrived.
HttpFailure failure(DWORD code) {
  return HttpFailure{is_timeout(code) ? FailureKind::TimedOut : FailureKind::Transport, 0, error_description(code)};
}

double now() { return platform::now_monotonic(); }

// Milliseconds for a WinHTTP time-out: at least 1, at most INT_MAX.
int millis(double seconds) {
  // Examples: 15 s gives 15000, 0.0004 s rounds up to 1, an infinite limit (kNoLimit) or NaN gives
  // INT_MAX, and a spent or negative limit still gives 1, never 0.
  if (!std::isfinite(seconds) || seconds * 1000.0 > 2147483647.0) return 0x7fffffff;
  return std::max(1, static_cast<int>(std::ceil(seconds * 1000.0)));
}

// The handles are closed in the reverse of their opening order; the answer takes them over after
// send, which keeps the request open for the body reads.
struct Handles {
  HINTERNET session = nullptr, connection = nullptr, request = nullptr;
  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    if (request) ::WinHttpCloseHandle(request);
    if (connection) ::WinHttpCloseHandle(connection);
    if (session) ::WinHttpCloseHandle(session);
  }
};

class WinHttpAnswer final : public HttpAnswer {
 public:
  WinHttpAnswer(std::unique_ptr<Handles> h, int status, std::optional<std::string> length, double deadline, double idle)
      : h_(std::move(h)), status_(status), length_(std::move(length)), deadline_(deadline), idle_(idle) {}

  int status() const override { return status_; }
  std::optional<std::string> content_length() const override { return length_; }

  std::variant<std::size_t, HttpFailure> read(char* buf, std::size_t n) override {
    // Each read waits for the sooner of the remaining total and the idle limit: 5 s left of the
    // total with a 30 s idle limit gives 5000 ms; with an infinite total the idle limit alone
    // applies.
    const double left = deadline_ - now();
    if (left <= 0) return HttpFailure{FailureKind::TimedOut, 0, error_description(ERROR_WINHTTP_TIMEOUT)};
    int timeout = millis(std::min(left, idle_));
    ::WinHttpSetOption(h_->request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    DWORD got = 0;
    // Capped at 1 MiB so that the request fits a DWORD; a 65536-byte chunk passes unchanged.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 20));
    if (!::WinHttpReadData(h_->request, buf, want, &got)) return failure(::GetLastError());
    // Bytes that arrive after the deadline are refused so that the total limit holds even when the
    // last read brought data; an end of body (0) past the deadline is still accepted.
    if (got > 0 && now() > deadline_)
      return HttpFailure{FailureKind::TimedOut, 0, error_description(ERROR_WINHTTP_TIMEOUT)};
    return static_cast<std::size_t>(got);
  }

 private:
  std::unique_ptr<Handles> h_;
  int status_;
  std::optional<std::string> length_;
  double deadline_, idle_;
};

class WinHttpTransport final : public HttpTransport {
 public:
  std::variant<std::unique_ptr<HttpAnswer>, HttpFailure> send(const HttpRequest& r, const HttpLimits& limits) override {
    // Taken before any setup so that the header and total limits count the time spent making
    // handles and connecting.
    const double start = now();
    auto url = parse_url(r.url);
    // Anything but http or https fails as Transport before any handle is made.
    if (!url || (url->scheme != "https" && url->scheme != "http"))
      return HttpFailure{FailureKind::Transport, 0, "not a web address: " + r.url};
    auto h = std::make_unique<Handles>();
    h->session = ::WinHttpOpen(platform::widen(r.user_agent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!h->session) return HttpFailure{FailureKind::Setup, 0, error_description(::GetLastError())};
    // TLS 1.2 and 1.3 are asked for together; a refusal retries with 1.2 alone, and only a second
    // refusal fails as Setup.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!::WinHttpSetOption(h->session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      // Systems that predate TLS 1.3 refuse its flag.
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
      if (!::WinHttpSetOption(h->session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols))
        return HttpFailure{FailureKind::Setup, 0, error_description(::GetLastError())};
    }
    std::string host = url->host;
    // A bracketed literal such as "[::1]" is passed as "::1".
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    h->connection =
        ::WinHttpConnect(h->session, platform::widen(host).c_str(), static_cast<INTERNET_PORT>(url->port), 0);
    if (!h->connection) return failure(::GetLastError());
    const std::wstring path = platform::widen(url->path.empty() ? "/" : url->path);
    h->request = ::WinHttpOpenRequest(h->connection, platform::widen(r.method).c_str(), path.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      url->scheme == "https" ? WINHTTP_FLAG_SECURE : 0);
    if (!h->request) return failure(::GetLastError());

    // Example: headers 120 s and total 60 s put the header deadline at start + 60 s.
    const double headers_deadline = start + std::min(limits.headers_seconds, limits.total_seconds);
    // The headers have their own limit; each later read waits at most the
    // idle limit (and never past the whole call's). The read limit is also
    // narrowed before every read, which Wine applies only from here.
    const int connect_ms = millis(limits.connect_seconds);
    // Counts only what is left of that deadline after the setup above.
    const int headers_ms = millis(headers_deadline - now());
    const int read_ms = millis(std::min(limits.idle_read_seconds, limits.total_seconds));
    ::WinHttpSetTimeouts(h->request, connect_ms, connect_ms, headers_ms, read_ms);
    DWORD response_ms = static_cast<DWORD>(headers_ms);
    ::WinHttpSetOption(h->request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof response_ms);
    // A negative limit counts as 0, and 0 selects the policy that follows no redirect at all;
    // otherwise HTTPS to HTTP is still refused.
    DWORD redirects = static_cast<DWORD>(std::max(limits.max_redirects, 0));
    ::WinHttpSetOption(h->request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
    DWORD policy = limits.max_redirects > 0 ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                            : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    ::WinHttpSetOption(h->request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    DWORD features = WINHTTP_DISABLE_COOKIES;
    ::WinHttpSetOption(h->request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);

    std::wstring headers;
    if (!r.content_type.empty()) headers = L"Content-Type: " + platform::widen(r.content_type) + L"\r\n";
    const DWORD body_size = static_cast<DWORD>(r.body.size());
    // A header length of -1 tells WinHTTP the string ends at its null; the whole body goes out in
    // this one call, its length given as both the data and the total.
    if (!::WinHttpSendRequest(h->request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                              headers.empty() ? 0 : static_cast<DWORD>(-1L),
                              body_size ? const_cast<char*>(r.body.data()) : WINHTTP_NO_REQUEST_DATA, body_size,
                              body_size, 0))
      return failure(::GetLastError());
    if (!::WinHttpReceiveResponse(h->request, nullptr)) return failure(::GetLastError());
    // Headers that arrive after their deadline still fail as TimedOut, even though the receive
    // call itself succeeded.
    if (now() > headers_deadline)
      return HttpFailure{FailureKind::TimedOut, 0, error_description(ERROR_WINHTTP_TIMEOUT)};

    DWORD status = 0, size = sizeof status;
    if (!::WinHttpQueryHeaders(h->request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return failure(::GetLastError());
    std::optional<std::string> length;
    wchar_t text[64];
    // The size is in bytes both ways and comes back without the terminator; a missing header, or
    // one too long for the buffer, leaves the length empty.
    DWORD text_size = sizeof text;
    if (::WinHttpQueryHeaders(h->request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &text_size,
                              WINHTTP_NO_HEADER_INDEX))
      length = narrow(text, static_cast<int>(text_size / sizeof(wchar_t)));
    // With an infinite total limit the deadline is infinite, so only the idle limit bounds the
    // reads.
    const double deadline = start + limits.total_seconds;
    return std::unique_ptr<HttpAnswer>(std::make_unique<WinHttpAnswer>(
        std::move(h), static_cast<int>(status), std::move(length), deadline, limits.idle_read_seconds));
  }
};

}  // namespace

// One transport, made on first use, serves the whole program; each send makes its own handles, so
// calls share no WinHTTP state.
HttpTransport& system_transport() {
  static WinHttpTransport t;
  return t;
}

}  // namespace kovra::update
