// The one HTTP seam of the web client. The client's rules (which answers are
// failures, the user's texts, release reading, downloads) sit above it and are
// tested over a fake transport; below it, Windows speaks WinHTTP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kovra::update {

inline constexpr double kNoLimit = std::numeric_limits<double>::infinity();

struct HttpLimits {
  // To open the connection.
  double connect_seconds = 15;
  // From the start of the call until the answer's headers have arrived.
  double headers_seconds = 120;
  // From the start of the call to the last byte of the body that is read,
  // redirects included.
  double total_seconds = 120;
  // A body read that brings nothing for this long fails: what bounds an
  // installer download, which a slow but live link may take long to bring.
  double idle_read_seconds = kNoLimit;
  int max_redirects = 5;
};

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::string user_agent;
  std::string content_type;  // POST only
  std::string body;          // POST only
};

enum class FailureKind {
  Setup,      // the client itself (its TLS provider) could not be made
  Transport,  // no answer, or the answer broke off: name look-up, connection, TLS, protocol
  TimedOut,   // a limit of HttpLimits ran out
  Status,     // an answer with an error status (400 or above)
};

struct HttpFailure {
  FailureKind kind = FailureKind::Transport;
  int status = 0;           // Status
  std::string description;  // the client's or the system's own words
  friend bool operator==(const HttpFailure&, const HttpFailure&) = default;
};

// One answer whose headers have arrived; the body is read in pieces.
class HttpAnswer {
 public:
  virtual ~HttpAnswer() = default;
  virtual int status() const = 0;
  // The Content-Length header as sent, when there is one.
  virtual std::optional<std::string> content_length() const = 0;
  // Up to `n` bytes of the body into `buf`; 0 at its end.
  virtual std::variant<std::size_t, HttpFailure> read(char* buf, std::size_t n) = 0;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends the request and waits for the answer's headers. Answers of every
  // status come back as answers; only a request that got none fails here.
  virtual std::variant<std::unique_ptr<HttpAnswer>, HttpFailure> send(const HttpRequest& request,
                                                                      const HttpLimits& limits) = 0;
};

// The system's HTTPS client (WinHTTP: system TLS 1.2 or newer with its
// certificate and host checks, no proxy). Elsewhere a transport that fails
// every request, since no program there speaks to the web service.
HttpTransport& system_transport();

}  // namespace kovra::update
