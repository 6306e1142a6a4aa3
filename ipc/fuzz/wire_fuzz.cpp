// The server reads requests from any process of the session: arbitrary bytes
// must give a request or a refusal, and what reads must write back to text
// that reads as the same request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ipc/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto request = kovra::ipc::request_decode(text)) {
    auto again = kovra::ipc::request_decode(kovra::ipc::to_json(*request));
    if (!again || kovra::ipc::to_json(*again) != kovra::ipc::to_json(*request)) std::abort();
  }
  if (auto response = kovra::ipc::response_decode(text)) {
    auto again = kovra::ipc::response_decode(kovra::ipc::to_json(*response));
    if (!again || kovra::ipc::to_json(*again) != kovra::ipc::to_json(*response)) std::abort();
  }
  return 0;
}
