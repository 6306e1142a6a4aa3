// Frames come from any process of the session: whatever the bytes and however
// they are cut into reads, the reader gives whole payloads within the limit or
// a refusal, takes no byte past the frame it read (and none of a refused
// payload), and what it took encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "ipc/pipe.h"
#include "testing/fake_conn.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra;
  if (size == 0) return 0;
  // The first byte chooses how many bytes one read delivers at most.
  testing::FakeTransport t(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), std::size_t{data[0]} + 1);
  for (;;) {
    const std::size_t before = t.pos;
    auto payload = ipc::frame_read(t, std::numeric_limits<double>::infinity());
    if (!payload) {
      if (payload.error().message == "frame too large" && t.pos != before + 4) std::abort();
      return 0;
    }
    if (payload->size() > ipc::kMaxFrame) std::abort();
    if (ipc::frame_encode(*payload) != t.in.substr(before, t.pos - before)) std::abort();
  }
}
