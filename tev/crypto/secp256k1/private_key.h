// SPDX-License-Identifier: MIT
// PrivateKey: a secp256k1 secret scalar d (1 <= d < N) with its public point,
// its 32-byte big-endian form, its text form and recoverable signing.
//
// A default-constructed key holds no scalar ("null" as text). The secret bytes
// are wiped when a key is destroyed and when it is moved from. Nothing prints
// a key implicitly: there is no stream operator and no formatter, and the
// text forms (`String`, `MarshalText`) are explicit calls. Keys do not change
// after construction except through `UnmarshalText`, which replaces the whole
// key; a key that is not being replaced may be shared between threads.
// Signatures are deterministic (RFC 6979 nonces) and have a low s.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tev/crypto/secp256k1/public_key.h"
#include "tev/errors/error.h"
#include "tev/ids/short_id.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1 {

inline constexpr std::size_t PrivateKeyLen = 32;
inline constexpr std::string_view PrivateKeyPrefix = "PrivateKey-";
static_assert(PrivateKeyLen == 32, "the text below names the length");
inline constinit const errors::Sentinel errInvalidPrivateKeyLength{
    "private key has unexpected length, expected 32"};

class PrivateKey {
 public:
  // Holds no scalar.
  PrivateKey() = default;
  PrivateKey(const PrivateKey&) = default;
  PrivateKey& operator=(const PrivateKey&) = default;
  // The source is wiped and left holding no scalar.
  PrivateKey(PrivateKey&& other) noexcept;
  PrivateKey& operator=(PrivateKey&& other) noexcept;
  ~PrivateKey();

  // A new public key for the key's point (holding no point for an empty key).
  secp256k1::PublicKey PublicKey() const;

  // `PublicKey().Address()`.
  ids::ShortID Address() const;

  // The 32-byte big-endian scalar (all zero for an empty key).
  std::span<const std::uint8_t, PrivateKeyLen> Bytes() const { return bytes_; }

  // "PrivateKey-" followed by the CB58 text of the 32 bytes; "null" for an
  // empty key.
  std::string String() const;
  // `String()`; never fails.
  std::string MarshalText() const;

  // Replaces this key by the key written in `text`: "null" leaves the key
  // unchanged; otherwise, after dropping one pair of enclosing double quotes,
  // the text must be "PrivateKey-" and the CB58 text of 32 bytes that
  // `ToPrivateKey` accepts. CB58 and `ToPrivateKey` errors are returned
  // unchanged; on any error the key is unchanged. What the decoding leaves
  // on the stack and in the registers is scrubbed before it returns.
  Error UnmarshalText(std::string_view text);

  // A 65-byte signature [r, s, recovery id] over SHA-256(message), the digest
  // that verification recovers against.
  Result<std::array<std::uint8_t, 65>> Sign(std::span<const std::uint8_t> message) const;

  // A 65-byte signature [r, s, recovery id] over a 32-byte hash. Fails with
  // ErrInvalidMsgLen for another length and with "invalid private key" for an
  // empty key.
  Result<std::array<std::uint8_t, 65>> SignHash(std::span<const std::uint8_t> hash) const;

  // False for a default-constructed key.
  bool HasScalar() const { return has_scalar_; }

 private:
  friend Result<PrivateKey> ToPrivateKey(std::span<const std::uint8_t> bytes);

  void Clear() noexcept;

  std::array<std::uint8_t, PrivateKeyLen> bytes_{};
  std::array<std::uint8_t, 64> xy_{};  // public point, X then Y
  bool has_scalar_ = false;
};

// A new key with d drawn uniformly from 1..N-1 from the operating system's
// secure random source; the source's error is returned as a new error with its
// text.
Result<PrivateKey> NewPrivateKey();

// The key whose 32-byte big-endian form is `bytes`. Checks, in order: length
// (errInvalidPrivateKeyLength), d >= N ("invalid private key, >=N"), d = 0
// ("invalid private key, zero or negative"), no public point
// ("invalid private key").
Result<PrivateKey> ToPrivateKey(std::span<const std::uint8_t> bytes);

}  // namespace tev::secp256k1
#pragma GCC visibility pop
