// Public-key recovery from a 32-byte hash and a 65-byte signature, answered
// from bounded caches where the same hash and signature were recovered before.
//
// `RecoverCache()` is the package-wide cache of `RecoverCacheSize` entries,
// shared by every caller in the process; a `RecoverCacheType` is a cache an
// owner makes with a size of its choosing and consults first. Only successful
// recoveries are stored, and a hit returns the very `PublicKey` stored, shared
// and read-only. A hit allocates nothing. All functions are safe to call from
// any number of threads; no lock is held while a key is recovered, so two
// threads that miss on the same input both recover it and the later store
// wins.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tev/crypto/cache/lru.h"
#include "tev/crypto/secp256k1/public_key.h"
#include "tev/errors/error.h"

namespace tev::secp256k1 {

// Same text as ErrInvalidSignatureLen, but a different value.
inline constinit const errors::Sentinel errInvalidSigLen{"invalid signature length"};

inline constexpr int RecoverCacheSize = 2048;

// Cache keys are the hash immediately followed by the signature.
using RecoverLRU = cache::LRU<std::string, std::shared_ptr<const PublicKey>>;

// The package-wide cache, created during start-up.
RecoverLRU& RecoverCache();

// The public key that signed `hash` with `sig`. Errors, in order:
// errInvalidSigLen (sig not 65 bytes), then, from the curve binding,
// ErrInvalidMsgLen, ErrInvalidRecoveryID and ErrRecoverFailed, and
// "invalid recovered public key format".
Result<std::shared_ptr<const PublicKey>> RecoverPublicKeyFromHash(
    std::span<const std::uint8_t> hash, std::span<const std::uint8_t> sig);

// A recovery cache of its own in front of the package-wide one.
class RecoverCacheType {
 public:
  explicit RecoverCacheType(int size) : cache(size) {}

  // `RecoverPublicKeyFromHash` above, answered from this cache first and
  // stored in it on success.
  Result<std::shared_ptr<const PublicKey>> RecoverPublicKeyFromHash(
      std::span<const std::uint8_t> hash, std::span<const std::uint8_t> sig) const;

  // The number of entries in this cache.
  int Len() const { return cache.Len(); }

 private:
  mutable RecoverLRU cache;
};

// A cache of `size` entries (at least 1).
std::unique_ptr<RecoverCacheType> NewRecoverCache(int size);

}  // namespace tev::secp256k1
