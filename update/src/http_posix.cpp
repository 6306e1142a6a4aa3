#include "update/http.h"

namespace kovra::update {

namespace {
// No program on these systems speaks to the web service; the tests bring
// their own transport.
class NoTransport final : public HttpTransport {
 public:
  std::variant<std::unique_ptr<HttpAnswer>, HttpFailure> send(const HttpRequest&, const HttpLimits&) override {
    return HttpFailure{FailureKind::Setup, 0, "no web client on this system"};
  }
};
}  // namespace

HttpTransport& system_transport() {
  static NoTransport t;
  return t;
}

}  // namespace kovra::update
