/*
 * Talks to the update service over the transport held in a WebContext; every request goes through
 * a WebAgent, which stamps the user agent and passes default HttpLimits to the transport.
 * fetch_latest_release and post_feedback read the answer through read_body under a size cap, check
 * the status, then parse JSON. A release is accepted only with a 64-character digest and a URL
 * that release_url_allowed ties to the base's scheme, host, port and path. Failures come back as
 * user-facing strings from web_error_text, and the two job functions hand their one result to a
 * callback.
 */
#include "update/web.h"

#include <algorithm>
#include <cctype>

#include "kovra/base/version.h"

namespace kovra::update {

namespace {
// Bodies read whole: a release description or a feedback answer is a few
// kilobytes; a service gone wrong must not fill the memory.
constexpr std::size_t kReleaseBodyMax = 4u << 20;
// 1u << 20 is 1 MiB and caps feedback answers; the 4 MiB cap above is for the release description.
constexpr std::size_t kAnswerBodyMax = 1u << 20;

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  // Casts to unsigned char first, because passing a negative char to tolower is undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const HttpFailure* failure_of(const std::variant<std::unique_ptr<HttpAnswer>, HttpFailure>& sent) {
  return std::get_if<HttpFailure>(&sent);
}

// Any status from 400 up counts as a failure; everything below passes.
bool is_error_status(int status) { return status >= 400; }
}  // namespace

// The version part comes from kVersion; the tests expect this exact agent on every request.
std::string web_user_agent() { return "Tarnix-Windows/" + std::string(kVersion); }

WebContext WebContext::system() { return WebContext{std::string(web_base()), &system_transport()}; }

std::variant<std::unique_ptr<HttpAnswer>, HttpFailure> WebAgent::send(HttpRequest request) const {
  // Overwrites whatever agent the caller put in the request, so every request carries the same
  // one.
  request.user_agent = user_agent;
  return context->transport->send(request, limits);
}

// The agent keeps a pointer to context, so context must outlive it; each caller here builds and
// uses its agent within one call.
WebAgent web_agent(const WebContext& context) { return WebAgent{&context, web_user_agent(), HttpLimits{}}; }

// A setup failure shows its bare description, a status failure only the code, and transport and
// time-out failures share one text with the description in brackets; for example {Status, 503}
// ends in 503.
std::string web_error_text(const HttpFailure& failure) {
  switch (failure.kind) {
    case FailureKind::Setup:
      return failure.description;
    case FailureKind::Status:
      return "服务器返回 " + std::to_string(failure.status);
    case FailureKind::Transport:
    case FailureKind::TimedOut:
      break;
  }
  return "网络不通（" + failure.description + "）";
}

std::optional<UrlParts> parse_url(std::string_view url) {
  for (char c : url) {
    auto u = static_cast<unsigned char>(c);
    // Any control byte, space, DEL or byte above 0x7e (so all UTF-8) and any backslash refuses the
    // whole URL, so host and path never hold such bytes.
    if (u <= 0x20 || u >= 0x7f || c == '\\') return std::nullopt;
  }
  const std::size_t colon = url.find("://");
  // A scheme is required: "//host/a" has no "://" and "://x" has an empty scheme, so both fail
  // here.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower_ascii(url.substr(0, colon));
  if (!std::all_of(parts.scheme.begin(), parts.scheme.end(), [](char c) { return std::isalpha((unsigned char)c); }))
    return std::nullopt;
  std::string_view rest = url.substr(colon + 3);
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (end != std::string_view::npos) {
    if (rest[end] != '/') return std::nullopt;  // a query or fragment needs a path before it here
    parts.path = std::string(rest.substr(end));
  }
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority, port;
  // A bracketed IPv6 host keeps its brackets, matching "[::1]" in loopback_host; only ":port" may
  // follow the ']'.
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else if (const std::size_t c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
    if (port.empty()) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  parts.host = lower_ascii(host);
  if (!port.empty()) {
    // Five digits at most keeps stoi from overflowing; the range check then refuses 0 and values
    // such as 99999.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    parts.port = std::stoi(std::string(port));
    if (parts.port <= 0 || parts.port > 65535) return std::nullopt;
  } else if (parts.scheme == "https") {
    parts.port = 443;
  } else if (parts.scheme == "http") {
    parts.port = 80;
  } else {
    return std::nullopt;
  }
  return parts;
}

namespace {
// Hosts arrive already lower-cased by parse_url, so "LOCALHOST" matches too.
bool loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }
}  // namespace

bool release_url_allowed(std::string_view url, std::string_view base) {
  auto u = parse_url(url);
  auto b = parse_url(base);
  if (!u || !b) return false;
  // Plain HTTP only ever for a test build's loopback service.
  const bool scheme_ok = u->scheme == "https" || (u->scheme == "http" && loopback_host(b->host));
  // The URL must also use the base's own scheme, so an https base never takes http and a loopback
  // http base never takes https.
  if (!scheme_ok || u->scheme != b->scheme) return false;
  // Host and port must match exactly after parsing, so a host that merely starts with the base's,
  // or port 8443, is refused.
  if (u->host != b->host || u->port != b->port) return false;
  // Under the base's path (the shipped base has none).
  if (b->path.empty() || b->path == "/") return u->path.empty() || u->path.front() == '/';
  // The trailing '/' makes the prefix match whole segments: with base path "/v2", "/v2/a.exe"
  // passes and "/v22/a.exe" fails.
  std::string prefix = b->path.back() == '/' ? b->path : b->path + "/";
  return u->path == b->path || u->path.compare(0, prefix.size(), prefix) == 0;
}

std::variant<Release, std::string> read_release_json(std::string_view body) {
  auto parsed = json::parse(body);
  // Two stages with the same prefix on failure: JSON syntax first, then the release fields, read
  // by release_from_json, which also gets the raw body.
  if (!parsed) return "Failed to read JSON: " + parsed.error().message;
  auto release = desktop::release_from_json(*parsed, body);
  if (!release) return "Failed to read JSON: " + release.error().message;
  return std::move(*release);
}

std::variant<std::string, HttpFailure> read_body(HttpAnswer& answer, std::size_t max_bytes) {
  std::string body;
  char buf[16384];
  for (;;) {
    // Reads 16 KiB at a time until a read returns 0; a transport failure midway returns that
    // failure and drops what had arrived.
    auto got = answer.read(buf, sizeof buf);
    if (auto* f = std::get_if<HttpFailure>(&got)) return *f;
    const std::size_t n = std::get<std::size_t>(got);
    if (n == 0) break;
    // Fails on the chunk that would pass the cap, so a body of exactly max_bytes is still
    // accepted.
    if (body.size() + n > max_bytes)
      return HttpFailure{FailureKind::Transport, 0,
                         "the answer is larger than " + std::to_string(max_bytes) + " bytes"};
    body.append(buf, n);
  }
  // Content-Length is checked only after the body ends, and only for a shortfall, so a body longer
  // than the header is kept; an empty header or one with any non-digit is ignored.
  if (auto length = answer.content_length()) {
    std::uint64_t expected = 0;
    bool number = !length->empty();
    for (char c : *length) {
      // Stops before expected * 10 + 9 could wrap; for example "18446744073709551615" stops at its
      // last digit, and the header is then ignored.
      if (c < '0' || c > '9' || expected > (UINT64_MAX - 9) / 10) {
        number = false;
        break;
      }
      expected = expected * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // For example 3 bytes against "999999" fails with "the answer ended after 3 of 999999 bytes".
    if (number && body.size() < expected)
      return HttpFailure{
          FailureKind::Transport, 0,
          "the answer ended after " + std::to_string(body.size()) + " of " + std::to_string(expected) + " bytes"};
  }
  return body;
}

std::variant<Release, std::string> fetch_latest_release(const WebContext& context) {
  const WebAgent agent = web_agent(context);
  auto sent = agent.send(HttpRequest{"GET", context.base + "/latest.json?platform=windows", {}, {}, {}});
  if (const HttpFailure* f = failure_of(sent)) return web_error_text(*f);
  HttpAnswer& answer = *std::get<std::unique_ptr<HttpAnswer>>(sent);
  // The status is checked before any body is read, so a 404 carrying valid release JSON still
  // fails with the status text.
  if (is_error_status(answer.status())) return web_error_text(HttpFailure{FailureKind::Status, answer.status(), {}});
  auto body = read_body(answer, kReleaseBodyMax);
  // Body failures, a short body against Content-Length among them, get a different prefix from
  // send failures, with the description in brackets.
  if (auto* f = std::get_if<HttpFailure>(&body)) return "看不懂服务器的回答（" + f->description + "）";
  auto release = read_release_json(std::get<std::string>(body));
  if (auto* e = std::get_if<std::string>(&release)) return "看不懂服务器的回答（" + *e + "）";
  Release& r = std::get<Release>(release);
  // Only the digest's length is checked, not its characters, so upper-case hex passes; a URL
  // outside the base gets the same short text as a bad digest.
  if (r.sha256.size() != 64 || !release_url_allowed(r.url, context.base)) return std::string("服务器的回答不完整");
  return std::move(r);
}

std::string feedback_version_text() { return std::string(kVersion) + " · windows"; }

std::string feedback_json(const FeedbackPayload& p) {
  json::Value v = json::Value::object();
  v.set("app", p.app);
  v.set("contact", p.contact);
  v.set("diagnostics", p.diagnostics);
  v.set("message", p.message);
  v.set("version", p.version);
  // Sorting puts the five keys in alphabetical order, so the same payload always gives the same
  // bytes.
  json::sort_keys(v);
  return json::dump(v);
}

namespace {
const std::string* error_string(const json::Value& v) {
  const json::Value* e = v.find("error");
  return e ? e->as_string() : nullptr;
}
// A body that failed to arrive or isn't JSON becomes a JSON null, in which the later lookups find
// neither "error" nor "ok".
json::Value parse_or_null(const std::variant<std::string, HttpFailure>& body) {
  const std::string* text = std::get_if<std::string>(&body);
  if (!text) return nullptr;
  auto v = json::parse(*text);
  return v ? std::move(*v) : json::Value(nullptr);
}
}  // namespace

std::variant<Success, std::string> post_feedback(const FeedbackPayload& payload, const WebContext& context) {
  const WebAgent agent = web_agent(context);
  auto sent =
      agent.send(HttpRequest{"POST", context.base + "/api/feedback", {}, "application/json", feedback_json(payload)});
  if (const HttpFailure* f = failure_of(sent)) return web_error_text(*f);
  HttpAnswer& answer = *std::get<std::unique_ptr<HttpAnswer>>(sent);
  // Read and parsed before the status check, because an error answer may carry its own "error"
  // text to show.
  auto body = read_body(answer, kAnswerBodyMax);
  const json::Value v = parse_or_null(body);
  if (is_error_status(answer.status())) {
    // For example a 500 with {"error":"…"} returns that text; HTML or no body falls back to the
    // status text.
    if (const std::string* e = error_string(v)) return *e;
    return web_error_text(HttpFailure{FailureKind::Status, answer.status(), {}});
  }
  // A failed body read counts only under a success status; under an error status it was already
  // passed over above.
  if (auto* f = std::get_if<HttpFailure>(&body)) return web_error_text(*f);
  // "ok" must be the JSON value true; false or the string "true" falls through to the error text
  // or the generic failure text.
  if (const json::Value* ok = v.find("ok"); ok && ok->as_bool() && *ok->as_bool()) return Success{};
  // An empty "error" string is returned as it is, so the result can be an empty message.
  if (const std::string* e = error_string(v)) return *e;
  return std::string("提交失败");
}

std::variant<Success, std::string> post_json(std::string_view path, std::string body, const WebContext& context) {
  const WebAgent agent = web_agent(context);
  auto sent =
      agent.send(HttpRequest{"POST", context.base + std::string(path), {}, "application/json", std::move(body)});
  if (const HttpFailure* f = failure_of(sent)) return web_error_text(*f);
  // Only the status matters here; the answer body is never read.
  const int status = std::get<std::unique_ptr<HttpAnswer>>(sent)->status();
  if (is_error_status(status)) return web_error_text(HttpFailure{FailureKind::Status, status, {}});
  return Success{};
}

void update_check_job(const std::function<void(std::variant<Release, std::string>)>& send, const WebContext& context) {
  // Runs on the caller's thread and calls send exactly once, whether with a release or an error
  // text.
  send(fetch_latest_release(context));
}

void feedback_job(const std::function<void(std::variant<Success, std::string>)>& send, FeedbackPayload payload,
                  const WebContext& context) {
  send(post_feedback(payload, context));
}

}  // namespace kovra::update
