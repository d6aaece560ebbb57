// SPDX-License-Identifier: MIT
// Address: a 20-byte Ethereum-style account address.
//
// A plain value, equal when all bytes are equal. Its display form (`Hex`,
// `String`) is "0x" and the 40 hexadecimal digits in the mixed-case checksum
// form of EIP-55; its serialized text form (`MarshalText`) is "0x" and 40
// lowercase digits, and its JSON form that text in double quotes.
//
// `ParseAddress` reads "0x" and 40 hexadecimal digits. Digits all in lower
// case or all in upper case carry no checksum and are taken as they are; a
// text that mixes cases must be exactly the EIP-55 form of its value, or it is
// refused with `ErrAddressChecksum`, so a mistyped checksummed address is
// caught. Refusals in order: no "0x" prefix (`hexutil::ErrMissingPrefix`),
// not 40 digits (`ErrAddressLength`), a character that is not a hexadecimal
// digit (`hexutil::ErrSyntax`), the checksum. `UnmarshalText` reads with the
// same rules, `UnmarshalJSON` a JSON string of such a text or `null` (target
// unchanged); a failed read leaves the target unchanged.
//
// Immutable data: safe to share between threads.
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

inline constexpr std::size_t AddressLength = 20;

inline constinit const errors::Sentinel ErrAddressLength{"address must have 40 hex digits"};
inline constinit const errors::Sentinel ErrAddressChecksum{
    "address does not match its EIP-55 checksum"};

struct Address : std::array<std::uint8_t, AddressLength> {
  using reflect_array = std::array<std::uint8_t, AddressLength>;
  static constexpr std::string_view kTypeName = "common.Address";

  // "0x" and the EIP-55 checksummed hexadecimal digits.
  std::string Hex() const;
  // `Hex()`.
  std::string String() const;
  // "0x" and the lowercase hexadecimal digits.
  std::string MarshalText() const;
  // `MarshalText()` in double quotes.
  std::string MarshalJSON() const;
  Error UnmarshalText(std::string_view text);
  Error UnmarshalJSON(std::string_view json);

  bool operator==(const Address&) const = default;
  auto operator<=>(const Address&) const = default;
};

// "0x" and 40 hexadecimal digits: lower case, upper case or EIP-55.
Result<Address> ParseAddress(std::string_view text);

}  // namespace tev::common

template <>
struct std::hash<tev::common::Address> {
  std::size_t operator()(const tev::common::Address& a) const noexcept {
    // Keyed: identifiers and addresses are often chosen by others.
    return static_cast<std::size_t>(tev::hashing::KeyedHash(a));
  }
};
#pragma GCC visibility pop
