// SPDX-License-Identifier: MIT
// Ethereum-style hexadecimal text of byte strings and numbers, both ways.
//
// The forms are the conventional ones of Ethereum's JSON-RPC:
// - byte strings: "0x" and two lower-case digits per byte; "0x" is empty;
// - quantities (`Uint64`, `Big`): "0x" and the lower-case digits of the value
//   without leading zeros; zero is "0x0".
// The readers take back exactly what the writers write, one text per value:
// the prefix is "0x" (never "0X"), digits are lower case, and a number has
// no leading zero. Checks, in order: empty text (`ErrEmptyString`), prefix
// (`ErrMissingPrefix`), no digits for a number (`ErrEmptyNumber`), each
// character (`ErrUpperCase` for A-F, `ErrSyntax` for anything else), odd
// length for bytes (`ErrOddLength`), leading zero for a number
// (`ErrLeadingZero`), and range (`ErrUint64Range` past 64 bits,
// `ErrBig256Range` past 256 bits). `Big` values are non-negative: writing a
// negative one is `ErrNegative`, and values past 256 bits are not written
// either. Errors quote at most a short excerpt of the input.
//
// JSON forms are the text in double quotes. A JSON reader takes a text that is
// exactly one JSON value (JSON whitespace around it allowed, nothing after
// it, read by the shared strict reader of `utils/json`): a string, whose
// content is then read as text, or `null`, which leaves the target unchanged.
// Malformed JSON fails with `json::ErrMalformedJSON`, any other value with
// `ErrNonString`. A failed read leaves the target unchanged. Pure functions
// and plain values: safe to use from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <cryptopp/integer.h>

#include "tev/common/hexutil/errors.h"
#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::hexutil {

std::string Encode(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> Decode(std::string_view text);

std::string EncodeUint64(std::uint64_t value);
Result<std::uint64_t> DecodeUint64(std::string_view text);

// Fails for a negative value (`ErrNegative`) or one past 256 bits
// (`ErrBig256Range`), neither of which `DecodeBig` could read back.
Result<std::string> EncodeBig(const CryptoPP::Integer& value);
Result<CryptoPP::Integer> DecodeBig(std::string_view text);

// Reads exactly `out.size()` bytes: "0x" and 2·size lower-case digits. The
// length is checked after the characters (`ErrWrongLength`).
Error DecodeFixed(std::string_view text, std::span<std::uint8_t> out);

// The content of a JSON text that is exactly one string; an empty optional for
// `null`. Malformed JSON (trailing input, nesting past the shared bound) fails
// with the shared reader's `json::ErrMalformedJSON`; any other value is
// `ErrNonString`.
Result<std::optional<std::string>> JSONStringContent(std::string_view json);

// A byte string with text and JSON forms.
struct Bytes : std::vector<std::uint8_t> {
  using std::vector<std::uint8_t>::vector;

  std::string String() const { return Encode(*this); }
  std::string MarshalText() const { return Encode(*this); }
  std::string MarshalJSON() const { return '"' + Encode(*this) + '"'; }
  Error UnmarshalText(std::string_view text);
  Error UnmarshalJSON(std::string_view json);
};

// An unsigned 64-bit quantity with text and JSON forms.
struct Uint64 {
  std::uint64_t value = 0;

  std::string String() const { return EncodeUint64(value); }
  std::string MarshalText() const { return EncodeUint64(value); }
  std::string MarshalJSON() const { return '"' + EncodeUint64(value) + '"'; }
  Error UnmarshalText(std::string_view text);
  Error UnmarshalJSON(std::string_view json);

  bool operator==(const Uint64&) const = default;
};

// A non-negative big integer of at most 256 bits with text and JSON forms.
struct Big {
  CryptoPP::Integer value;

  Result<std::string> MarshalText() const { return EncodeBig(value); }
  Result<std::string> MarshalJSON() const;
  Error UnmarshalText(std::string_view text);
  Error UnmarshalJSON(std::string_view json);

  bool operator==(const Big& other) const { return value == other.value; }
};

}  // namespace tev::hexutil
#pragma GCC visibility pop
