#include "kovra/base/bytes.h"

namespace kovra {

void packed_write_u32(std::string& out, std::uint32_t v) {
  char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
  out.append(b, 4);
}

void packed_write_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(char((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(char(v));
}

std::optional<std::uint64_t> packed_read_varint(const std::uint8_t* data, std::size_t size, std::size_t& pos) {
  std::uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos >= size) return std::nullopt;
    std::uint8_t b = data[pos++];
    if (shift == 63 && (b & 0x7e)) return std::nullopt;
    v |= std::uint64_t(b & 0x7f) << shift;
    if (!(b & 0x80)) return v;
  }
  return std::nullopt;
}

namespace {

constexpr std::uint64_t kMulA = 0x9e3779b97f4a7c15ull;  // odd, from the golden ratio
constexpr std::uint64_t kMulB = 0xff51afd7ed558ccdull;
constexpr std::uint64_t kMulC = 0xc4ceb9fe1a85ec53ull;

constexpr std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

// One word into one lane: every bit of the word reaches every bit of the
// lane within two rounds.
constexpr std::uint64_t lane_round(std::uint64_t lane, std::uint64_t word) {
  lane += word * kMulB;
  lane = rotl(lane, 31);
  return lane * kMulA;
}

constexpr std::uint64_t avalanche(std::uint64_t h) {
  h ^= h >> 33;
  h *= kMulB;
  h ^= h >> 33;
  h *= kMulC;
  h ^= h >> 33;
  return h;
}

}  // namespace

std::uint64_t content_hash64(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::uint64_t a = kMulA, b = kMulB, c = kMulC, d = kMulA ^ kMulC;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    a = lane_round(a, read_u64(p + i));
    b = lane_round(b, read_u64(p + i + 8));
    c = lane_round(c, read_u64(p + i + 16));
    d = lane_round(d, read_u64(p + i + 24));
  }
  std::uint64_t h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18);
  for (std::uint64_t lane : {a, b, c, d}) h = (h ^ lane_round(0, lane)) * kMulA + kMulC;
  for (; i + 8 <= n; i += 8) h = rotl(h ^ lane_round(0, read_u64(p + i)), 27) * kMulA + kMulB;
  for (; i < n; ++i) h = rotl(h ^ (p[i] * kMulC), 11) * kMulA;
  return avalanche(h ^ std::uint64_t(n));
}

std::string hex_short(std::uint64_t v) {
  static const char* digits = "0123456789abcdef";
  char buf[16];
  int n = 0;
  do {
    buf[n++] = digits[v & 0xf];
    v >>= 4;
  } while (v);
  return std::string(std::make_reverse_iterator(buf + n), std::make_reverse_iterator(buf));
}

std::string hex16(std::uint64_t v) {
  static const char* digits = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[i] = digits[v & 0xf];
  return s;
}

}  // namespace kovra
