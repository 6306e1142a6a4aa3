/*
 * Helpers for packing integers into byte strings, a streaming 64-bit content hash and hex text.
 * ContentHasher folds input 32 bytes at a time into four lanes, using one 64-bit word per lane. It
 * holds back any tail shorter than a stripe in a pending buffer until later bytes complete it, so
 * the split of the input across update calls does not change the result. finish mixes the lanes,
 * the pending tail and the total length, and leaves the state as it was. content_hash64 is the
 * one-call form.
 */
#include "kovra/base/bytes.h"

#include <algorithm>

namespace kovra {

// Least significant byte first: 0x01020304 appends 04 03 02 01.
void packed_write_u32(std::string& out, std::uint32_t v) {
  char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
  out.append(b, 4);
}

// Seven bits per byte, lowest group first, with the high bit set on every byte but the last. For
// example, 300 becomes 0xAC 0x02, and a 64-bit value takes at most ten bytes.
void packed_write_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(char((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(char(v));
}

// pos advances past every byte read, and it is left advanced when reading fails. Running out of
// input before a byte without the high bit gives nullopt.
std::optional<std::uint64_t> packed_read_varint(const std::uint8_t* data, std::size_t size, std::size_t& pos) {
  std::uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos >= size) return std::nullopt;
    std::uint8_t b = data[pos++];
    // The tenth byte lands at bit 63, where only its lowest bit fits; any of its bits 1 to 6 would
    // overflow.
    if (shift == 63 && (b & 0x7e)) return std::nullopt;
    v |= std::uint64_t(b & 0x7f) << shift;
    if (!(b & 0x80)) return v;
  }
  // Reached only when the tenth byte still has its high bit set.
  return std::nullopt;
}

namespace {

constexpr std::uint64_t kMulA = 0x9e3779b97f4a7c15ull;  // odd, from the golden ratio
constexpr std::uint64_t kMulB = 0xff51afd7ed558ccdull;
constexpr std::uint64_t kMulC = 0xc4ceb9fe1a85ec53ull;

// r must be between 1 and 63, since a shift by 64 is undefined; every call here passes such a
// constant.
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

// Four different starting values, so equal words in different lanes give different lanes.
ContentHasher::ContentHasher() : lanes_{kMulA, kMulB, kMulC, kMulA ^ kMulC} {}

void ContentHasher::update(std::string_view bytes) {
  // Counts bytes still pending too; finish mixes the count in.
  length_ += bytes.size();
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  // Feeds one 32-byte block from s, one word per lane.
  auto stripe = [this](const std::uint8_t* s) {
    for (int l = 0; l < 4; ++l) lanes_[l] = lane_round(lanes_[l], read_u64(s + 8 * l));
  };
  // A partial stripe from an earlier call is filled first. If these bytes still do not fill it,
  // they all wait in the buffer.
  if (pending_n_ > 0) {
    const std::size_t take = std::min(n, sizeof pending_ - pending_n_);
    std::memcpy(pending_ + pending_n_, p, take);
    pending_n_ += take;
    i = take;
    if (pending_n_ < sizeof pending_) return;
    stripe(pending_);
    pending_n_ = 0;
  }
  // Four independent lanes: the multiplies of one stripe overlap.
  std::uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
  for (; i + 32 <= n; i += 32) {
    a = lane_round(a, read_u64(p + i));
    b = lane_round(b, read_u64(p + i + 8));
    c = lane_round(c, read_u64(p + i + 16));
    d = lane_round(d, read_u64(p + i + 24));
  }
  lanes_[0] = a;
  lanes_[1] = b;
  lanes_[2] = c;
  lanes_[3] = d;
  // pending_ is empty here. Example: 70 bytes into a new hasher make two stripes and leave 6 bytes
  // pending.
  if (i < n) {
    std::memcpy(pending_, p + i, n - i);
    pending_n_ = n - i;
  }
}

// const, so more update calls may follow and give the hash of the longer input.
std::uint64_t ContentHasher::finish() const {
  const std::uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
  std::uint64_t h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18);
  for (std::uint64_t lane : {a, b, c, d}) h = (h ^ lane_round(0, lane)) * kMulA + kMulC;
  std::size_t i = 0;
  // Whole 8-byte words of the tail first, then its last 0 to 7 bytes one at a time.
  for (; i + 8 <= pending_n_; i += 8) h = rotl(h ^ lane_round(0, read_u64(pending_ + i)), 27) * kMulA + kMulB;
  for (; i < pending_n_; ++i) h = rotl(h ^ (pending_[i] * kMulC), 11) * kMulA;
  return avalanche(h ^ length_);
}

std::uint64_t content_hash64(std::string_view bytes) {
  ContentHasher h;
  h.update(bytes);
  return h.finish();
}

// No leading zeros: 255 gives "ff", and 0 gives "0" because the loop runs at least once. Digits
// come lowest first and are reversed on return.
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

// Always 16 digits, zero-padded: 255 gives "00000000000000ff".
std::string hex16(std::uint64_t v) {
  static const char* digits = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[i] = digits[v & 0xf];
  return s;
}

}  // namespace kovra
