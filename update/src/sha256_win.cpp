// SHA-256 through the system's cryptography provider (BCrypt).
#include "update/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

namespace kovra::update {

// Holds the provider, the hash and the memory the hash object lives in; failed starts true and
// only a constructor that gets through every step clears it, so after any setup failure update
// does nothing and finish returns zeros.
struct Sha256::Impl {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> object;
  bool failed = true;

  Impl() {
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      algorithm = nullptr;
      return;
    }
    DWORD object_size = 0;
    ULONG got = 0;
    // BCrypt has the caller supply the hash object's memory, sized by BCRYPT_OBJECT_LENGTH; object
    // must stay alive as long as hash, which the destructor keeps by destroying hash before the
    // vector goes.
    if (!BCRYPT_SUCCESS(::BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_size),
                                            sizeof object_size, &got, 0)))
      return;
    object.resize(object_size);
    if (!BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, object.data(), object_size, nullptr, 0, 0))) {
      hash = nullptr;
      return;
    }
    failed = false;
  }
  ~Impl() {
    // The hash is destroyed before the provider it was made from.
    if (hash) ::BCryptDestroyHash(hash);
    if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t n) {
  Impl& s = *impl_;
  auto* p = static_cast<const UCHAR*>(data);
  while (!s.failed && n > 0) {
    // BCryptHashData takes a ULONG length, so big inputs go in pieces of 0x40000000 bytes; after
    // the first failure the loop stops and the rest is dropped.
    ULONG take = n > 0x40000000u ? 0x40000000u : static_cast<ULONG>(n);
    if (!BCRYPT_SUCCESS(::BCryptHashData(s.hash, const_cast<PUCHAR>(p), take, 0))) s.failed = true;
    p += take;
    n -= take;
  }
}

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> out{};
  Impl& s = *impl_;
  // A failed state or a failed finish gives 32 zero bytes; failed is set either way, so a second
  // finish, or an update after finish, gives zeros instead of touching a finished hash.
  if (s.failed || !BCRYPT_SUCCESS(::BCryptFinishHash(s.hash, out.data(), 32, 0))) out.fill(0);
  s.failed = true;
  return out;
}

}  // namespace kovra::update
