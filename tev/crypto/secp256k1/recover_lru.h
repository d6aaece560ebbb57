// SPDX-License-Identifier: MIT
// `RecoverLRU`: the cache of recovered public keys that recover.h names,
// with the operations of a `cache::ShardedLRU` (sharded_lru.h): what a file
// includes that reads or fills the package-wide cache (`RecoverCache()`)
// itself. Keyed by the 32-byte hash followed by the 65-byte signature; a
// lock-free hit hands out the signer's address (`SignerAddress`). Safe for
// concurrent use, as every `ShardedLRU`.
#pragma once

#include <memory>

#include "tev/crypto/cache/sharded_lru.h"
#include "tev/crypto/secp256k1/public_key.h"
#include "tev/crypto/secp256k1/recover.h"
#include "tev/ids/short_id.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1 {

class RecoverLRU final : public cache::ShardedLRU<kRecoverKeyLen, std::shared_ptr<const PublicKey>,
                                                  ids::ShortID, SignerAddress> {
 public:
  using ShardedLRU::ShardedLRU;
};

}  // namespace tev::secp256k1
#pragma GCC visibility pop
