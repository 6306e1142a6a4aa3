// What the web service (or anything posing as it) answers to the release
// check, fed to the reader and the address rules: no crash, and whatever is
// accepted has a 64-byte digest, an address on the service and a plain
// installer name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "testing/fake_web.h"
#include "update/download.h"
#include "update/web.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra;
  const std::string body(reinterpret_cast<const char*>(data), size);
  testing::FakeWeb web;
  web.on("https://up.example.net/latest.json?platform=windows", testing::FakeReply{.body = body, .chunk = 7});
  update::WebContext context{"https://up.example.net", &web};
  auto r = update::fetch_latest_release(context);
  if (auto* release = std::get_if<update::Release>(&r)) {
    if (release->sha256.size() != 64 || !update::release_url_allowed(release->url, context.base)) std::abort();
    const std::string name = update::installer_name(release->url);
    if (name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos) std::abort();
  }
  (void)update::parse_url(body);
  (void)update::download_total(body, 0);
  return 0;
}
