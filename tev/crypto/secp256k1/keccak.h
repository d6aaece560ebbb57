// SPDX-License-Identifier: MIT
// Keccak256: the pre-standard Keccak-256 digest (rate 136 bytes, domain
// padding byte 0x01) used for Ethereum-style addresses; not SHA3-256.
// Allocates nothing; thread safe.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1 {

// The digest of the parts concatenated in order.
std::array<std::uint8_t, 32> Keccak256(std::initializer_list<std::span<const std::uint8_t>> parts);

}  // namespace tev::secp256k1
#pragma GCC visibility pop
