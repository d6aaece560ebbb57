// SPDX-License-Identifier: MIT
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
// wins (or, if the two stores meet, only one is made).
//
// Both caches are `cache::ShardedLRU`s: verification hits them from many
// threads at once, and one lock per cache made every added thread slow hits
// down. Their shards split the capacity (the totals stay at most the sizes
// asked for), and a warm hit writes nothing but its shard's mutex; see
// sharded_lru.h (a file that calls the package-wide cache's own operations
// includes recover_lru.h, which defines it). `RecoverCacheType::RecoverAddressFromHash` answers a
// warm hit with the signer's address alone, without a lock and without touching the shared key's
// reference count, so threads verifying the same signatures write no shared memory at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tev/crypto/secp256k1/public_key.h"
#include "tev/errors/error.h"
#include "tev/ids/short_id.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1 {

// Same text as ErrInvalidSignatureLen, but a different value.
inline constinit const errors::Sentinel errInvalidSigLen{"invalid signature length"};

inline constexpr int RecoverCacheSize = 2048;

// The part of a cached key that a lock-free hit hands out.
struct SignerAddress {
  ids::ShortID operator()(const std::shared_ptr<const PublicKey>& key) const {
    return key != nullptr ? key->Address() : ids::ShortID{};
  }
};

// Cache keys are the 32-byte hash immediately followed by the 65-byte
// signature.
inline constexpr std::size_t kRecoverKeyLen = 32 + 65;
// A `cache::ShardedLRU` of recovered keys, defined in recover_lru.h.
class RecoverLRU;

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
  explicit RecoverCacheType(int size);
  RecoverCacheType(const RecoverCacheType&) = delete;
  RecoverCacheType& operator=(const RecoverCacheType&) = delete;
  ~RecoverCacheType();

  // `RecoverPublicKeyFromHash` above, answered from this cache first and
  // stored in it on success.
  Result<std::shared_ptr<const PublicKey>> RecoverPublicKeyFromHash(
      std::span<const std::uint8_t> hash, std::span<const std::uint8_t> sig) const;

  // The address of the key `RecoverPublicKeyFromHash` would return, with the
  // same errors; a hit copies the address and nothing else.
  Result<ids::ShortID> RecoverAddressFromHash(std::span<const std::uint8_t> hash,
                                              std::span<const std::uint8_t> sig) const;

  // The number of entries in this cache.
  int Len() const;

  // The most entries this cache holds.
  int Size() const;

 private:
  RecoverLRU& cache() const;

  // The cache itself, made in place by the constructor (recover.cc), so that
  // the owner reaches its shards in one step and a file that holds a cache
  // does not compile the cache's code.
  alignas(void*) mutable unsigned char storage_[4 * sizeof(void*)];
};

// A cache of `size` entries (at least 1).
std::unique_ptr<RecoverCacheType> NewRecoverCache(int size);

}  // namespace tev::secp256k1
#pragma GCC visibility pop
