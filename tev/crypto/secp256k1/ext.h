// The glue between this package and libsecp256k1: four small functions over
// fixed-layout byte buffers, written against the library's public interface.
//
// Each takes the library context first and returns 1 on success and 0 on
// failure. Buffer lengths are part of the types where they are fixed, so a
// caller has to have checked its input lengths before it can call them. All
// numbers are big-endian. Safe to call from any thread with the shared
// context; each call uses only its own buffers.
#pragma once

#include <cstdint>
#include <span>

#include <secp256k1.h>

namespace tev::secp256k1 {

// Recovers the public key from `sig` (r, s, recovery id 0..3) over the 32-byte
// `msg` and writes it uncompressed (0x04, X, Y) into `pubkey_out`. Fails when r
// or s is not below the group order, when r or s is zero, or when no point
// matches r and the recovery id. A recovery id above 3 is a programming error
// that the library reports through the illegal-argument callback.
int secp256k1_ext_ecdsa_recover(const secp256k1_context* ctx,
                                std::span<std::uint8_t, 65> pubkey_out,
                                std::span<const std::uint8_t, 65> sig,
                                std::span<const std::uint8_t, 32> msg);

// The same recovery, writing the key both uncompressed into `pubkey_out` and
// compressed (0x02 or 0x03 by the parity of Y, then X) into
// `compressed_out`, both serialised from the one recovered point.
int secp256k1_ext_ecdsa_recover(const secp256k1_context* ctx,
                                std::span<std::uint8_t, 65> pubkey_out,
                                std::span<std::uint8_t, 33> compressed_out,
                                std::span<const std::uint8_t, 65> sig,
                                std::span<const std::uint8_t, 32> msg);

// Verifies the 64-byte signature (r, s) over `msg` against a public key in
// any encoding the library parses (33-byte compressed, 65-byte uncompressed or
// hybrid). Only signatures with s in the lower half of the order are valid.
int secp256k1_ext_ecdsa_verify(const secp256k1_context* ctx, std::span<const std::uint8_t, 64> sig,
                               std::span<const std::uint8_t, 32> msg,
                               std::span<const std::uint8_t> pubkey);

// Parses `pubkey` and serialises it again into `out`: compressed when `out`
// is 33 bytes long, uncompressed (65 bytes) otherwise. An `out` shorter than
// 65 bytes and not 33 is a programming error.
int secp256k1_ext_reencode_pubkey(const secp256k1_context* ctx, std::span<std::uint8_t> out,
                                  std::span<const std::uint8_t> pubkey);

// Replaces the point (X, Y) in `point` by scalar·(X, Y). Fails when the scalar
// is zero or not below the group order, or when (X, Y) is not a point of the
// curve. The product is computed in constant time with respect to the scalar
// (the library's ECDH multiplication, whose hashing step here only copies the
// product's coordinates out); every intermediate buffer is wiped.
int secp256k1_ext_scalar_mul(const secp256k1_context* ctx, std::span<std::uint8_t, 64> point,
                             std::span<const std::uint8_t, 32> scalar);

}  // namespace tev::secp256k1
