// Independent reference computations for the fuzz oracles: key derivation,
// signing and public-key recovery straight through libsecp256k1 (with a
// context of its own), and addresses straight through Crypto++. None of it
// goes through tevfx, so the oracles do not share the code they check.
//
// Functions never abort on any input: the recovery id is range-checked before
// the library sees it. Safe to call from one thread at a time (the fuzzers
// are single-threaded).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tev::fuzz {

using Bytes20 = std::array<std::uint8_t, 20>;
using Bytes32 = std::array<std::uint8_t, 32>;
using Bytes33 = std::array<std::uint8_t, 33>;
using Bytes65 = std::array<std::uint8_t, 65>;

// The secp256k1 group order, big-endian.
inline constexpr Bytes32 kCurveOrder = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe,
    0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48, 0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};

// SHA-256 of `data`.
Bytes32 RefSha256(std::span<const std::uint8_t> data);

// RIPEMD-160(SHA-256(compressed key)).
Bytes20 RefAddress(std::span<const std::uint8_t, 33> compressed);

// The compressed public key of a 32-byte secret, if the secret is a valid
// scalar (1 <= d < N).
std::optional<Bytes33> RefPublicKey(std::span<const std::uint8_t, 32> secret);

// A recoverable signature [r, s, recovery id] of `hash` by `secret`.
std::optional<Bytes65> RefSign(std::span<const std::uint8_t, 32> secret,
                               std::span<const std::uint8_t, 32> hash);

// The compressed key that `sig` recovers to for `hash`; nothing when the
// recovery id is above 3, r or s is out of range, or no key can be recovered.
std::optional<Bytes33> RefRecover(std::span<const std::uint8_t, 32> hash,
                                  std::span<const std::uint8_t, 65> sig);

}  // namespace tev::fuzz
