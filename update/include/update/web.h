// The client of the maker's web service: the release check (shared by the
// settings program's updater and the engine server's daily check), the
// feedback upload, and the texts a failed request shows the user.
//
// Every request goes to one base address, an HTTPS origin compiled into the
// program (web_base). Test builds link a base that may point at a loopback
// service instead; the programs that are shipped never can.
// Requests and answers: see update/formats/web_service.md.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/update_state.h"
#include "kovra/base/json.h"
#include "update/http.h"

namespace kovra::update {

using desktop::Release;

// The base address of the build: "https://host" with no path and no trailing
// slash (defined by the library update-base, or update-base-loopback in tests).
std::string_view web_base();

// How background callers pace their work in this build: the shipped one
// checks for updates and reports once an hour; the loopback test build
// every few seconds, so that its tests stay quick.
struct WebSchedule {
  double update_first_seconds = 60;
  double update_period_seconds = 3600;
  double report_first_seconds = 120;
  double report_period_seconds = 3600;
};
WebSchedule web_schedule();

// "Tarnix-Windows/<version>".
std::string web_user_agent();

// Where requests go and through what: the build's base and the system's
// client, or a fake of both in tests.
struct WebContext {
  std::string base;
  HttpTransport* transport = nullptr;
  static WebContext system();
};

// The settings of every request (made afresh for each one, never cached).
struct WebAgent {
  const WebContext* context = nullptr;
  std::string user_agent;
  HttpLimits limits;
  std::variant<std::unique_ptr<HttpAnswer>, HttpFailure> send(HttpRequest request) const;
};
WebAgent web_agent(const WebContext& context);

// The text shown for a request that failed before a body was read:
// "服务器返回 N" for an error status, "网络不通（…）" for no answer, the
// client's own words unchanged when it could not be made.
std::string web_error_text(const HttpFailure& failure);

// A parsed absolute URL: what the release and download rules look at.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case
  int port = 0;        // the scheme's default when none is written
  std::string path;    // from the first "/" on, query included; may be empty
};
// None for anything but "scheme://host[:port][/...]" made of printable
// ASCII without white space, backslashes or user information.
std::optional<UrlParts> parse_url(std::string_view url);

// Whether a release's URL lies on the web service: an https URL (or the
// scheme of a loopback test base) whose host (case-insensitively) and port
// equal the base's. A host that merely begins with the base's host is not
// the service.
bool release_url_allowed(std::string_view url, std::string_view base);

// The answer of the release check as a Release, or the reading error
// ("Failed to read JSON: …" with line and column).
std::variant<Release, std::string> read_release_json(std::string_view body);

// GET <base>/latest.json?platform=windows: the release, or the text for the
// user ("网络不通（…）", "服务器返回 N", "看不懂服务器的回答（…）",
// "服务器的回答不完整").
std::variant<Release, std::string> fetch_latest_release(const WebContext& context = WebContext::system());

// The feedback form's content; every value a string.
struct FeedbackPayload {
  std::string app;
  std::string contact;
  std::string diagnostics;
  std::string message;
  std::string version;  // "0.3.20 · windows"
};
// Compact JSON, keys in byte order.
std::string feedback_json(const FeedbackPayload& payload);
// The version text of a payload: the product version and " · windows".
std::string feedback_version_text();

struct Success {
  friend bool operator==(Success, Success) { return true; }
};
// POST <base>/api/feedback: success, or the text for the user (the
// service's "error", "服务器返回 N", "网络不通（…）", "提交失败").
std::variant<Success, std::string> post_feedback(const FeedbackPayload& payload,
                                                 const WebContext& context = WebContext::system());

// POST of a JSON body to <base><path>; success when the answer's status is
// not an error. The body of the answer is not read.
std::variant<Success, std::string> post_json(std::string_view path, std::string body, const WebContext& context);

// Thread bodies of the settings window's network jobs: each makes its one
// call and hands the result to `send` (which may find nobody listening).
void update_check_job(const std::function<void(std::variant<Release, std::string>)>& send,
                      const WebContext& context = WebContext::system());
void feedback_job(const std::function<void(std::variant<Success, std::string>)>& send, FeedbackPayload payload,
                  const WebContext& context = WebContext::system());

// Reads a whole answer body, at most `max_bytes`; a body that ends before
// its Content-Length is a transport failure, not a shorter body.
std::variant<std::string, HttpFailure> read_body(HttpAnswer& answer, std::size_t max_bytes);

}  // namespace kovra::update
