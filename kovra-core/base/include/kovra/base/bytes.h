// Little-endian byte helpers shared by every packed format, FNV-1a 64 and
// the content hash of whole files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// Readers through memcpy: images are mapped at arbitrary alignment. The caller
// has checked the bounds (images are validated once on opening).
inline std::uint16_t read_u16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;  // every target is little-endian
}
inline std::uint32_t read_u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint64_t read_u64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline float read_f32(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// Appends a u32 in little-endian order.
void packed_write_u32(std::string& out, std::uint32_t v);
// Appends an unsigned integer as seven bits per byte, lowest first, the high
// bit set on every byte but the last.
void packed_write_varint(std::string& out, std::uint64_t v);
// Reads a varint at `pos` within [data, data+size); advances pos. None when it
// runs past the end or exceeds 64 bits.
std::optional<std::uint64_t> packed_read_varint(const std::uint8_t* data, std::size_t size, std::size_t& pos);

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t h = kFnvOffset) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= kFnvPrime;
  }
  return h;
}
// A 64-bit hash of many bytes at memory speed (four independent lanes of
// 8-byte words), to tell whether a file still holds what was recorded of
// it. It finds damage and edits; it is no defence against a forger.
std::uint64_t content_hash64(std::string_view bytes);
// The same hash over bytes that come in pieces.
class ContentHasher {
 public:
  ContentHasher();
  void update(std::string_view bytes);
  std::uint64_t finish() const;

 private:
  std::uint64_t lanes_[4];
  std::uint64_t length_ = 0;
  unsigned char pending_[32] = {};
  std::size_t pending_n_ = 0;
};

// Lower-case hex without leading zeros (cache file names).
std::string hex_short(std::uint64_t v);
// Exactly 16 lower-case hex digits (pipe name suffix).
std::string hex16(std::uint64_t v);

}  // namespace kovra
