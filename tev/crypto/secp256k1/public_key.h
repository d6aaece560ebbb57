// SPDX-License-Identifier: MIT
// PublicKey: a secp256k1 public point with its 33-byte compressed form and
// its native 20-byte address.
//
// A default-constructed key holds no point ("null" as text). Keys are made by
// recovery from a signature, by a `PrivateKey`, or from an uncompressed
// encoding that the curve library accepts; they never change afterwards, so
// they may be shared between threads (the recovery caches hand out one shared
// `const` instance). `Address()` and `Bytes()` allocate nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "tev/errors/error.h"
#include "tev/ids/short_id.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1 {

// The big-integer point of `ToECDSA` ("tev/crypto/secp256k1/curve.h"): known
// here only by name, so that the big-integer library stays out of every file
// that only handles keys.
struct ECDSAPublicKey;

inline constexpr std::size_t PublicKeyLen = 33;
static_assert(PublicKeyLen == 33, "the text below names the length");
inline constinit const errors::Sentinel errInvalidPublicKeyLength{
    "public key has unexpected length, expected 33"};

class PublicKey {
 public:
  // Holds no point.
  PublicKey() = default;

  // The key of an uncompressed encoding (0x04, X, Y). Fails with
  // "invalid recovered public key format" when the bytes are not a point of
  // the curve in that encoding.
  static Result<PublicKey> FromUncompressed(std::span<const std::uint8_t, 65> uncompressed);

  // The key of a point the curve library recovered, in both the encodings it
  // wrote (`RecoverPubkeyWithCompressed`): nothing is parsed again. Fails with
  // "invalid recovered public key format" when the uncompressed form does not
  // begin with 0x04 or the compressed one with 0x02 or 0x03.
  static Result<PublicKey> FromRecovered(std::span<const std::uint8_t, 65> uncompressed,
                                         std::span<const std::uint8_t, PublicKeyLen> compressed);

  // RIPEMD-160(SHA-256(compressed form)), derived once when the key is made:
  // verification asks every recovered key for its address.
  ids::ShortID Address() const;

  // The stored compressed form: 0x02 or 0x03 by the parity of Y, then X.
  std::span<const std::uint8_t, PublicKeyLen> Bytes() const { return bytes_; }

  // The compressed form as a value; the same bytes as `Bytes()`, which the
  // curve library wrote when the key was made.
  std::array<std::uint8_t, PublicKeyLen> CompressedBytes() const { return bytes_; }

  // The public point on `theCurve()`; coordinates are zero for a key that
  // holds no point.
  ECDSAPublicKey ToECDSA() const;

  // The point's coordinates, X then Y, 32 bytes big-endian each.
  std::span<const std::uint8_t, 64> Coordinates() const { return xy_; }

  // CB58 of the compressed form, without prefix; "null" when there is no
  // point.
  std::string String() const;

  // False for a default-constructed key.
  bool HasPoint() const { return has_point_; }

  bool operator==(const PublicKey&) const = default;

 private:
  std::array<std::uint8_t, 64> xy_{};
  std::array<std::uint8_t, PublicKeyLen> bytes_{};
  ids::ShortID address_;
  bool has_point_ = false;
};

}  // namespace tev::secp256k1
#pragma GCC visibility pop
