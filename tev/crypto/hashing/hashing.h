// SPDX-License-Identifier: MIT
// Digests and checksums that identifiers, addresses and signatures rest on.
//
// SHA-256 and RIPEMD-160 over byte spans, the checksum (the tail of a SHA-256
// digest), the address of a public key (RIPEMD-160 of its SHA-256 digest) and
// the checked conversions of byte sequences to fixed-size hashes. The `Array`
// forms never allocate. Every function is pure and safe to call from any
// thread; only the conversions can fail, with an error wrapping
// `ErrInvalidHashLen`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::hashing {

inline constexpr std::size_t HashLen = 32;
inline constexpr std::size_t AddrLen = 20;

using Hash256 = std::array<std::uint8_t, HashLen>;
using Hash160 = std::array<std::uint8_t, AddrLen>;

inline constinit const errors::Sentinel ErrInvalidHashLen{"invalid hash length"};

// SHA-256 digest of `b`.
Hash256 ComputeHash256Array(std::span<const std::uint8_t> b);
std::vector<std::uint8_t> ComputeHash256(std::span<const std::uint8_t> b);

// RIPEMD-160 digest of `b`.
Hash160 ComputeHash160Array(std::span<const std::uint8_t> b);
std::vector<std::uint8_t> ComputeHash160(std::span<const std::uint8_t> b);

// The last `length` bytes of the SHA-256 digest of `b`. A length above 32
// gives the whole digest.
std::vector<std::uint8_t> Checksum(std::span<const std::uint8_t> b, std::size_t length);

// RIPEMD-160(SHA-256(key)): the address of a public key's bytes.
Hash160 PubkeyBytesToAddressArray(std::span<const std::uint8_t> key);
std::vector<std::uint8_t> PubkeyBytesToAddress(std::span<const std::uint8_t> key);

// Exactly 32 (20) bytes as a fixed-size hash; any other length fails with an
// error wrapping `ErrInvalidHashLen` that names the expected and actual length.
Result<Hash256> ToHash256(std::span<const std::uint8_t> b);
Result<Hash160> ToHash160(std::span<const std::uint8_t> b);

}  // namespace tev::hashing
#pragma GCC visibility pop
