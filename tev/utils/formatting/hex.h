// SPDX-License-Identifier: MIT
// Hexadecimal digits of byte strings.
//
// `HexEncode` writes two lowercase digits per byte. `HexDecode` accepts upper-
// and lowercase digits; it fails with an error wrapping `ErrInvalidHexByte`
// (naming the first byte that is not a digit) or, for an odd number of
// digits, with `ErrHexLength`, and never returns bytes together with an error.
// Pure functions, safe to call from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::formatting {

inline constinit const errors::Sentinel ErrHexLength{"odd length hex string"};
inline constinit const errors::Sentinel ErrInvalidHexByte{"invalid hex byte"};

std::string HexEncode(std::span<const std::uint8_t> bytes);
// Appends the two lowercase digits of each byte to `out`, growing it once.
template <class String>
void HexAppend(String& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.reserve(out.size() + 2 * bytes.size());
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
}
Result<std::vector<std::uint8_t>> HexDecode(std::string_view text);
// `HexDecode` into `out`, which is resized and keeps its capacity (a reader
// that decodes many texts reuses one buffer); on an error `out` holds no
// meaningful bytes.
[[nodiscard]] Error HexDecodeInto(std::string_view text, std::vector<std::uint8_t>& out);
// `HexDecode` into exactly `out` (memory the caller chose, such as a locked
// page for a secret): `ErrHexLength` unless `text` has two digits per byte
// of it. On an error `out` holds no meaningful bytes.
[[nodiscard]] Error HexDecodeTo(std::string_view text, std::span<std::uint8_t> out);

}  // namespace tev::formatting
#pragma GCC visibility pop
