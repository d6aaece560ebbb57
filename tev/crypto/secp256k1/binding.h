// SPDX-License-Identifier: MIT
// The key layer's view of libsecp256k1: recovery of a public key from a
// signature and compression of a curve point, with the error values of bad
// input.
//
// Every input an outside caller controls (message length, signature length,
// recovery id) is checked here before the library is called, and answered
// with one of the four error values below, returned bare so that callers
// compare them by identity. Only a point that is not on the curve, which no
// caller in this system passes, stops the program. Thread safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <cryptopp/integer.h>

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1 {

inline constexpr std::size_t kSignatureLen = 65;
inline constexpr std::size_t kHashLen = 32;
inline constexpr std::size_t kRecoveryIDIndex = 64;

inline constinit const errors::Sentinel ErrInvalidMsgLen{"invalid message length, need 32 bytes"};
inline constinit const errors::Sentinel ErrInvalidSignatureLen{"invalid signature length"};
inline constinit const errors::Sentinel ErrInvalidRecoveryID{"invalid signature recovery id"};
inline constinit const errors::Sentinel ErrRecoverFailed{"recovery failed"};

// The uncompressed public key (0x04, X, Y) that signed the 32-byte `msg` with
// the 65-byte `sig` (r, s, recovery id). Errors: ErrInvalidMsgLen,
// ErrInvalidSignatureLen, ErrInvalidRecoveryID (byte 64 is 4 or more),
// ErrRecoverFailed (no key can be recovered; s need not be low).
Result<std::array<std::uint8_t, 65>> RecoverPubkey(std::span<const std::uint8_t> msg,
                                                   std::span<const std::uint8_t> sig);

// A recovered public key in both encodings, serialised by the curve library
// from the one recovered point.
struct RecoveredPubkey {
  std::array<std::uint8_t, 65> uncompressed;  // 0x04, X, Y
  std::array<std::uint8_t, 33> compressed;    // 0x02 or 0x03 by the parity of Y, then X
};

// `RecoverPubkey` with the compressed form as well, so that a caller needing
// both does not parse the uncompressed key again. Same checks, same order,
// same errors.
Result<RecoveredPubkey> RecoverPubkeyWithCompressed(std::span<const std::uint8_t> msg,
                                                    std::span<const std::uint8_t> sig);

// The 33-byte compressed form of the point (x, y): 0x02 or 0x03 by the parity
// of y, then x. A point not on the curve stops the program with
// "libsecp256k1 error".
std::array<std::uint8_t, 33> CompressPubkey(const CryptoPP::Integer& x, const CryptoPP::Integer& y);

// The compressed form of an uncompressed public key (0x04, X, Y); the same
// bytes as `CompressPubkey(X, Y)` without the round trip through integers.
// A point not on the curve stops the program with "libsecp256k1 error".
std::array<std::uint8_t, 33> CompressUncompressed(std::span<const std::uint8_t, 65> uncompressed);

}  // namespace tev::secp256k1
#pragma GCC visibility pop
