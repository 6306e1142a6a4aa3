// HTML text extraction on arbitrary bytes: through the document decoder, and
// straight on bytes that need not be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kovra/lexicon/discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)kovra::discovery_extract_text("page.html", bytes);
  (void)kovra::discovery_html_text(bytes);
  return 0;
}
