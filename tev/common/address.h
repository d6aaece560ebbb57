// Address: a 20-byte Ethereum-style account address.
//
// A plain value, equal when all bytes are equal. Its display form (`Hex`,
// `String`) is "0x" and the 40 hexadecimal digits in the mixed-case checksum
// form of EIP-55; its serialized text form (`MarshalText`) is "0x" and 40
// lowercase digits. Immutable data: safe to share between threads.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tev::common {

inline constexpr std::size_t AddressLength = 20;

struct Address : std::array<std::uint8_t, AddressLength> {
  using reflect_array = std::array<std::uint8_t, AddressLength>;
  static constexpr std::string_view kTypeName = "common.Address";

  // "0x" and the EIP-55 checksummed hexadecimal digits.
  std::string Hex() const;
  // `Hex()`.
  std::string String() const;
  // "0x" and the lowercase hexadecimal digits.
  std::string MarshalText() const;

  bool operator==(const Address&) const = default;
  auto operator<=>(const Address&) const = default;
};

}  // namespace tev::common

template <>
struct std::hash<tev::common::Address> {
  std::size_t operator()(const tev::common::Address& a) const noexcept {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(a.data()), a.size()));
  }
};
