// Bytes from user files go through decode_text_bytes and utf8_lossy; whatever
// comes out must be valid UTF-8 that the other text helpers accept.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kovra/base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  std::string lossy = kovra::utf8_lossy(in);
  if (!kovra::utf8_valid(lossy)) std::abort();
  if (kovra::utf8_valid(in) != (lossy == in)) std::abort();
  if (kovra::utf8_to_u32(in) != kovra::utf8_to_u32(lossy)) std::abort();

  if (auto decoded = kovra::decode_text_bytes(in)) {
    const std::string& text = decoded->text;
    if (!kovra::utf8_valid(text)) std::abort();
    if (decoded->from_gb18030 && kovra::utf8_valid(in)) std::abort();
    if (kovra::utf16_to_utf8(kovra::utf8_to_utf16(text)) != text) std::abort();
    if (!kovra::utf8_valid(kovra::to_lower(text))) std::abort();
    std::string_view trimmed = kovra::trim_white_space(text);
    if (!kovra::utf8_valid(trimmed)) std::abort();
  }
  // Lower-casing and trimming must also hold up on raw bytes.
  kovra::to_lower(in);
  kovra::trim_white_space(in);
  return 0;
}
