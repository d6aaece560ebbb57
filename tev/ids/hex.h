// Byte helpers shared by the identifier types. Internal to tev/ids.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tev::ids::internal {

// -1, 0 or +1: lexicographic order of equally long byte strings, unsigned.
inline int CompareBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Lowercase hexadecimal, two digits per byte.
inline std::string LowerHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

}  // namespace tev::ids::internal
