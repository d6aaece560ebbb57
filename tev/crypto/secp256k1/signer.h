// SPDX-License-Identifier: MIT
// Signer: something that holds one secp256k1 key, wherever the secret lives
// (in this process's locked memory, in another process, in a hardware
// token), and signs 32-byte hashes with it.
//
// A signer gives its public key (and so its address) without any secret,
// and the 65-byte recoverable signature [r, s, recovery id] with a low s
// over a hash: the signature that verification recovers against, the same
// bytes whichever kind of signer made it. A signer whose secret is
// elsewhere may fail for reasons of its own (a token removed, a session
// closed); it reports them as error values. `KeySigner` is the signer of a
// private key held by the caller, which it borrows. A signer is used by one
// thread at a time unless its own header says more.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "tev/crypto/secp256k1/private_key.h"
#include "tev/crypto/secp256k1/public_key.h"
#include "tev/errors/error.h"
#include "tev/ids/short_id.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1 {

class Signer {
 public:
  Signer() = default;
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;
  virtual ~Signer() = default;

  // The public key of the key that signs.
  virtual const secp256k1::PublicKey& PublicKey() const = 0;

  // The recoverable signature [r, s, recovery id] of `hash`, s low.
  [[nodiscard]] virtual Result<std::array<std::uint8_t, 65>> SignHash(
      std::span<const std::uint8_t, 32> hash) = 0;

  ids::ShortID Address() const { return PublicKey().Address(); }
};

// The signer of a private key that the caller keeps alive (and wipes).
class KeySigner final : public Signer {
 public:
  explicit KeySigner(const PrivateKey& key) : key_(key), public_key_(key.PublicKey()) {}

  const secp256k1::PublicKey& PublicKey() const override { return public_key_; }
  [[nodiscard]] Result<std::array<std::uint8_t, 65>> SignHash(
      std::span<const std::uint8_t, 32> hash) override {
    return key_.SignHash(hash);
  }

 private:
  const PrivateKey& key_;
  secp256k1::PublicKey public_key_;
};

}  // namespace tev::secp256k1
#pragma GCC visibility pop
