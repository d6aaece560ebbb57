// SPDX-License-Identifier: MIT
// `ShortID`: a 20-byte identifier, the owner address of outputs.
//
// A plain value ordered byte-wise as unsigned numbers (`Compare`). Its text is
// the CB58 form of its bytes and its JSON form that text in double quotes.
// `UnmarshalJSON` accepts "null" (target unchanged) or a quoted CB58 text:
// a text without quotes fails with `errMissingQuotes`, a CB58 failure with
// "couldn't decode ID to bytes: ..." (target unchanged), a payload of the
// wrong length with an error wrapping `hashing::ErrInvalidHashLen` (target
// zeroed). Values are immutable data: safe to share between threads.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>  // also declares std::hash, which this header specialises
#include <string_view>
#include <vector>

#include "tev/crypto/hashing/keyed_hash.h"
#include "tev/errors/error.h"
#include "tev/ids/unmarshal.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::ids {

inline constexpr std::size_t ShortIDLen = 20;

struct ShortID : std::array<std::uint8_t, ShortIDLen> {
  using reflect_array = std::array<std::uint8_t, ShortIDLen>;
  static constexpr std::string_view kTypeName = "ids.ShortID";

  // All zero, like every value of this system that is not given one.
  constexpr ShortID() : reflect_array{} {}
  constexpr explicit ShortID(const reflect_array& bytes) : reflect_array(bytes) {}

  // CB58 of the 20 bytes.
  std::string String() const;
  // `prefix` followed by `String()`.
  std::string PrefixedString(std::string_view prefix) const;
  // A fresh copy of the 20 bytes.
  std::vector<std::uint8_t> Bytes() const;
  // -1, 0 or +1, comparing the bytes as unsigned values, first byte first.
  int Compare(const ShortID& other) const;
  // Lowercase hexadecimal of the 20 bytes, without prefix.
  std::string Hex() const;

  Result<std::string> MarshalJSON() const;
  std::string MarshalText() const;
  Error UnmarshalJSON(std::string_view bytes);
  // The same as `UnmarshalJSON`: the text must be quoted or be "null".
  Error UnmarshalText(std::string_view bytes);

  bool operator==(const ShortID&) const = default;
  auto operator<=>(const ShortID&) const = default;
};

inline constexpr ShortID ShortEmpty{};

// Exactly 20 bytes; otherwise an error wrapping `hashing::ErrInvalidHashLen`.
Result<ShortID> ToShortID(std::span<const std::uint8_t> bytes);
// CB58-decode, then `ToShortID`; errors of either step are returned unchanged.
Result<ShortID> ShortFromString(std::string_view text);
// `ShortFromString` of what follows `prefix`; a text that does not begin with
// `prefix` fails with a new error "ID: <text> is missing the prefix: <prefix>".
Result<ShortID> ShortFromPrefixedString(std::string_view text, std::string_view prefix);

}  // namespace tev::ids

template <>
struct std::hash<tev::ids::ShortID> {
  std::size_t operator()(const tev::ids::ShortID& id) const noexcept {
    // Keyed: identifiers and addresses are often chosen by others.
    return static_cast<std::size_t>(tev::hashing::KeyedHash(id));
  }
};
#pragma GCC visibility pop
