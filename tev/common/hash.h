// SPDX-License-Identifier: MIT
// Hash: a 32-byte Ethereum-style hash (of a block, a transaction, a message).
//
// A plain value, equal when all bytes are equal, ordered byte-wise. Its text
// form (`Hex`, `String`, `MarshalText`) is "0x" and 64 lower-case hexadecimal
// digits, its JSON form that text in double quotes. `ParseHash` and
// `UnmarshalText` read exactly that form, refusing a missing prefix
// (`hexutil::ErrMissingPrefix`), upper-case digits (`hexutil::ErrUpperCase`),
// other characters (`hexutil::ErrSyntax`) and a digit count other than 64
// (`hexutil::ErrWrongLength`); `UnmarshalJSON` reads a JSON string of it, or
// `null`, which leaves the target unchanged. A failed read leaves the target
// unchanged. Immutable data: safe to share between threads.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>  // also declares std::hash, which this header specialises
#include <string_view>

#include "tev/crypto/hashing/keyed_hash.h"
#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::common {

inline constexpr std::size_t HashLength = 32;

struct Hash : std::array<std::uint8_t, HashLength> {
  using reflect_array = std::array<std::uint8_t, HashLength>;
  static constexpr std::string_view kTypeName = "common.Hash";

  // "0x" and the 64 lower-case digits.
  std::string Hex() const;
  std::string String() const { return Hex(); }
  std::string MarshalText() const { return Hex(); }
  std::string MarshalJSON() const { return '"' + Hex() + '"'; }
  Error UnmarshalText(std::string_view text);
  Error UnmarshalJSON(std::string_view json);

  bool operator==(const Hash&) const = default;
  auto operator<=>(const Hash&) const = default;
};

Result<Hash> ParseHash(std::string_view text);

}  // namespace tev::common

template <>
struct std::hash<tev::common::Hash> {
  std::size_t operator()(const tev::common::Hash& h) const noexcept {
    // Keyed: identifiers and addresses are often chosen by others.
    return static_cast<std::size_t>(tev::hashing::KeyedHash(h));
  }
};
#pragma GCC visibility pop
