// Opens arbitrary bytes as a TXTR conversion image and converts with it; also
// builds an image from the bytes as dictionaries, which must always be valid.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kovra/lexicon/traditional.h"

namespace {

void use(const kovra::TraditionalConverter& c, std::string_view text) {
  (void)c.convert(text);
  (void)c.convert("\xe5\xa4\xb4\xe5\x8f\x91\xe5\xb9\xb2\xe5\x8f\x91\xe5\xb1\x95");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string_view text = std::string_view(bytes).substr(size / 2);
  if (auto c = kovra::TraditionalConverter::from_image(kovra::PackedImage::from_owned(bytes))) use(*c, text);
  if (size >= 24 && bytes.compare(0, 4, "TXTR") == 0) {
    std::string fixed = bytes;
    std::uint32_t n = std::uint32_t(size);
    for (int k = 0; k < 4; ++k) fixed[20 + k] = char((n >> (8 * k)) & 0xff);
    if (auto c = kovra::TraditionalConverter::from_image(kovra::PackedImage::from_owned(fixed))) use(*c, text);
  }
  // Characters file before the first NUL, phrases after it.
  std::size_t nul = bytes.find('\0');
  std::string_view all(bytes);
  std::string_view chars = all.substr(0, nul), phrases = nul == std::string::npos ? "" : all.substr(nul + 1);
  auto built = kovra::TraditionalConverter::from_image(
      kovra::PackedImage::from_owned(kovra::TraditionalConverter::build_image(chars, phrases)));
  if (!built) std::abort();
  use(*built, all);
  return 0;
}
