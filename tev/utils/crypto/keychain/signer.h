// SPDX-License-Identifier: MIT
// Signer: something that signs for one native address.
//
// Implementations hold a private key (the keychain's signers do); the
// interface exposes only the address and the two signing operations, never the
// key. `Sign` signs the SHA-256 digest of its input and `SignHash` a 32-byte
// hash; both give a 65-byte recoverable signature [r, s, recovery id] or an
// error value. Whether an implementation is safe to share between threads is
// its own promise.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tev/errors/error.h"
#include "tev/ids/short_id.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::keychain {

class Signer {
 public:
  virtual ~Signer() = default;

  // The native address the signatures recover to.
  virtual ids::ShortID Address() const = 0;

  // A signature over SHA-256(message).
  virtual Result<std::vector<std::uint8_t>> Sign(std::span<const std::uint8_t> message) const = 0;

  // A signature over the 32-byte `hash`.
  virtual Result<std::vector<std::uint8_t>> SignHash(std::span<const std::uint8_t> hash) const = 0;
};

}  // namespace tev::keychain
#pragma GCC visibility pop
