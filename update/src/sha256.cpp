/*
 * Converts the 32-byte digest from finish into 64 lower-case hex characters, high nibble first,
 * and offers a one-call hash of a whole byte string.
 */
#include "update/sha256.h"

namespace kovra::update {

std::string Sha256::finish_hex() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t b : finish()) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish_hex();
}

}  // namespace kovra::update
