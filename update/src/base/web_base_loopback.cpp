// Test builds only: the base address may name a loopback service given in
// TARNIX_TEST_WEB_BASE ("http://127.0.0.1:<port>"), and the background
// checks run every few seconds. Nothing shipped links this file.
#include <string>

#include "kovra/base/platform.h"
#include "update/web.h"

namespace kovra::update {

std::string_view web_base() {
  static const std::string base = [] {
    const platform::EnvValue v = platform::env_get("TARNIX_TEST_WEB_BASE");
    auto url = parse_url(v.utf8);
    const bool loopback = v.state == platform::EnvState::Set && url && url->scheme == "http" &&
                          url->host == "127.0.0.1" && url->path.empty();
    return loopback ? v.utf8 : std::string(TARNIX_WEB_BASE);
  }();
  return base;
}

WebSchedule web_schedule() { return WebSchedule{1, 2, 2, 2}; }

}  // namespace kovra::update
