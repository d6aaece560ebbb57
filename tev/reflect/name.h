// SPDX-License-Identifier: MIT
// Compile-time display names of types ("*secp256k1fx.TransferOutput",
// "[]uint32", "map[string]uint8"). Internal to tev/reflect.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::reflect::detail {

template <std::size_t N>
struct FixedName {
  std::array<char, N> chars{};
  constexpr std::string_view view() const { return {chars.data(), N}; }
};

constexpr std::size_t DecimalWidth(std::size_t v) {
  std::size_t w = 1;
  while (v >= 10) {
    v /= 10;
    ++w;
  }
  return w;
}

// Concatenates compile-time texts into one fixed name.
template <std::size_t N, class... Parts>
constexpr FixedName<N> Concat(const Parts&... parts) {
  FixedName<N> out{};
  std::size_t at = 0;
  auto put = [&](std::string_view part) {
    for (char c : part) out.chars[at++] = c;
  };
  (put(std::string_view(parts)), ...);
  return out;
}

template <std::size_t V>
constexpr FixedName<DecimalWidth(V)> Decimal() {
  FixedName<DecimalWidth(V)> out{};
  std::size_t v = V;
  for (std::size_t i = DecimalWidth(V); i > 0; --i) {
    out.chars[i - 1] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return out;
}

}  // namespace tev::reflect::detail
#pragma GCC visibility pop
