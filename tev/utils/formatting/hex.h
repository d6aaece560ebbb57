// SPDX-License-Identifier: MIT
// Hexadecimal digits of byte strings: the one hex decoder of the library, the
// tool and the Python module.
//
// `HexEncode` writes two lowercase digits per byte. `DecodeHex` reads the
// digits of every text form through one set of rules, chosen by a `HexForm`:
// a prefix the text must start with ("0x" for the quantity-style forms, none
// for bare digits), whether upper-case letters are digits, and whether the
// digits come in pairs (bytes) or in any number (a quantity's digits). Its
// checks, in order: the prefix (`kMissingPrefix`), every character
// (`kUpperCase` for A-F where only lower-case letters are digits,
// `kNotDigit` for anything else, the first such character reported), an odd
// number of digits (`kOddLength`), and for a buffer of a fixed size a count
// other than two digits per byte (`kWrongLength`). It returns that finding;
// each text form turns it into its own error values.
//
// `HexDecode` and its buffer variants are the form of bare digits in either
// case: they fail with an error wrapping `ErrInvalidHexByte` (naming the
// first byte that is not a digit) or, for an odd number of digits or one
// other than the buffer asks for, with `ErrHexLength`, and never return bytes
// together with an error. Pure functions, safe to call from any thread.
#pragma once

#include <cstddef>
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

// Which texts of hexadecimal digits a form accepts.
struct HexForm {
  // What the text starts with before its digits ("" for none); compared as
  // written, so "0x" does not accept "0X".
  std::string_view prefix;
  // Whether "A" to "F" are digits too.
  bool upper_case = true;
  // Whether the digits come two per byte (a byte string) rather than in any
  // number (a quantity).
  bool pairs = true;
};

// Bare digits in either case: the form of `HexDecode`.
inline constexpr HexForm kBareHex{.prefix = "", .upper_case = true, .pairs = true};
// Bare lower-case digits, two per byte: the key files' form.
inline constexpr HexForm kBareLowerHex{.prefix = "", .upper_case = false, .pairs = true};
// "0x" and lower-case digits, two per byte.
inline constexpr HexForm kPrefixedLowerHex{.prefix = "0x", .upper_case = false, .pairs = true};
// "0x" and lower-case digits in any number: a quantity.
inline constexpr HexForm kQuantityHex{.prefix = "0x", .upper_case = false, .pairs = false};

enum class HexFault : std::uint8_t {
  kNone,
  kMissingPrefix,
  kUpperCase,
  kNotDigit,
  kOddLength,
  kWrongLength,
};

// What `DecodeHex` found in a text.
struct HexFinding {
  HexFault fault = HexFault::kNone;
  // The text after the prefix (empty when the prefix is missing).
  std::string_view digits;
  // The first character that is not a digit, for `kUpperCase` and `kNotDigit`.
  unsigned char refused = 0;

  bool ok() const { return fault == HexFault::kNone; }
};

// The value of one digit, or -1 when `c` is not a digit (A-F only with
// `upper_case`).
constexpr int HexDigitValue(char c, bool upper_case = true) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (upper_case && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The checks of `form` without decoding: the digits of a well-formed text.
HexFinding CheckHex(std::string_view text, const HexForm& form);
// `CheckHex`, then two digits per byte of `out` (`kWrongLength` otherwise,
// after the checks above), decoded into `out`, memory the caller chose (such
// as a locked page for a secret). On a fault `out` holds no meaningful bytes.
HexFinding DecodeHex(std::string_view text, const HexForm& form, std::span<std::uint8_t> out);
// `CheckHex`, then the bytes into `out`, resized (it keeps its capacity, so a
// reader of many texts reuses one buffer). `form.pairs` must be set. On a
// fault `out` holds no meaningful bytes.
HexFinding DecodeHex(std::string_view text, const HexForm& form, std::vector<std::uint8_t>& out);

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
// `HexDecode` into `out`, which is resized and keeps its capacity; on an
// error `out` holds no meaningful bytes.
[[nodiscard]] Error HexDecodeInto(std::string_view text, std::vector<std::uint8_t>& out);
// `HexDecode` into exactly `out`: `ErrHexLength` unless `text` has two digits
// per byte of it. On an error `out` holds no meaningful bytes.
[[nodiscard]] Error HexDecodeTo(std::string_view text, std::span<std::uint8_t> out);

}  // namespace tev::formatting
#pragma GCC visibility pop
