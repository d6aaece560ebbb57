// SPDX-License-Identifier: MIT
// `ID`: a 32-byte identifier naming chains, assets and transactions.
//
// A plain value ordered byte-wise as unsigned numbers. Its text is the CB58
// form of its bytes and its JSON form that text in double quotes.
// `UnmarshalJSON` accepts "null" (target unchanged) or a quoted CB58 text:
// a text without quotes fails with `errMissingQuotes`, a CB58 failure with
// "couldn't decode ID to bytes: ..." (target unchanged), a payload of the
// wrong length with an error wrapping `hashing::ErrInvalidHashLen` (target
// zeroed). `Prefix` derives a new ID by hashing. Values are immutable data:
// safe to share between threads.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>  // also declares std::hash, which this header specialises
#include <string_view>
#include <vector>

#include "tev/crypto/hashing/keyed_hash.h"
#include "tev/errors/error.h"
#include "tev/ids/unmarshal.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::ids {

inline constexpr std::size_t IDLen = 32;

struct ID : std::array<std::uint8_t, IDLen> {
  using reflect_array = std::array<std::uint8_t, IDLen>;
  static constexpr std::string_view kTypeName = "ids.ID";

  // All zero, like every value of this system that is not given one.
  constexpr ID() : reflect_array{} {}
  constexpr explicit ID(const reflect_array& bytes) : reflect_array(bytes) {}

  // CB58 of the 32 bytes.
  std::string String() const;
  // True when every byte is zero.
  bool IsZero() const;
  // SHA-256 of each prefix as 8 big-endian bytes, in order, then the 32 bytes.
  ID Prefix(std::span<const std::uint64_t> prefixes) const;
  ID Prefix(std::initializer_list<std::uint64_t> prefixes) const;
  // A fresh copy of the 32 bytes.
  std::vector<std::uint8_t> Bytes() const;
  // -1, 0 or +1, comparing the bytes as unsigned values, first byte first.
  int Compare(const ID& other) const;
  // Lowercase hexadecimal of the 32 bytes, without prefix.
  std::string Hex() const;

  Result<std::string> MarshalJSON() const;
  std::string MarshalText() const;
  Error UnmarshalJSON(std::string_view bytes);
  // The same as `UnmarshalJSON`: the text must be quoted or be "null".
  Error UnmarshalText(std::string_view bytes);

  bool operator==(const ID&) const = default;
  auto operator<=>(const ID&) const = default;
};

inline constexpr ID Empty{};

// Exactly 32 bytes; otherwise an error wrapping `hashing::ErrInvalidHashLen`.
Result<ID> ToID(std::span<const std::uint8_t> bytes);

}  // namespace tev::ids

template <>
struct std::hash<tev::ids::ID> {
  std::size_t operator()(const tev::ids::ID& id) const noexcept {
    // Keyed: identifiers and addresses are often chosen by others.
    return static_cast<std::size_t>(tev::hashing::KeyedHash(id));
  }
};
#pragma GCC visibility pop
