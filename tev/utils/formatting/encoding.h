// SPDX-License-Identifier: MIT
// Numbered text encodings of byte strings, and zero-padded counter formats.
//
// `Hex` and `HexC` write "0x" and lowercase hexadecimal of the bytes followed
// by a 4-byte checksum (the tail of their SHA-256 digest); `HexNC` writes the
// same without checksum; `JSON` is a valid code that both operations refuse.
// Every failure is one of the error values below (or the hex decoder's own
// error), returned bare; `Decode` never returns bytes together with an error.
// Pure functions, safe to call from any thread.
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

enum Encoding : std::uint8_t { Hex = 0, HexNC = 1, HexC = 2, JSON = 3 };

inline constexpr std::size_t ChecksumLen = 4;
// The most bytes a checksummed encoding accepts: 2^31 - 1 less the checksum.
inline constexpr std::size_t MaxChecksumPayloadLen = 2147483643;

inline constinit const errors::Sentinel errInvalidEncoding{"invalid encoding"};
inline constinit const errors::Sentinel errUnsupportedEncodingInMethod{
    "unsupported encoding in method"};
inline constinit const errors::Sentinel errEncodingOverFlow{"encoding overflow"};
inline constinit const errors::Sentinel errMissingChecksum{
    "input string is smaller than the checksum size"};
inline constinit const errors::Sentinel errBadChecksum{"invalid input checksum"};
inline constinit const errors::Sentinel errMissingHexPrefix{"missing 0x prefix to hex encoding"};

// The text of `bytes` in encoding `e`. Checks, in order: a code above 3
// (`errInvalidEncoding`); for `Hex` and `HexC` the size limit
// (`errEncodingOverFlow`); `JSON` (`errUnsupportedEncodingInMethod`).
Result<std::string> Encode(Encoding e, std::span<const std::uint8_t> bytes);

// The bytes of `text` in encoding `e`. Checks, in order: a code above 3; an
// empty text (no bytes, success); `JSON`; the case-sensitive "0x" prefix
// (`errMissingHexPrefix`); the hex digits (the hex decoder's error); for
// `Hex` and `HexC` the checksum (`errMissingChecksum`, `errBadChecksum`).
Result<std::vector<std::uint8_t>> Decode(Encoding e, std::string_view text);

// A printf-style format ("%0<width>d") for integers zero-padded to the decimal
// width of `max_value`; the width is 1 for values up to 0.
std::string IntFormat(std::int64_t max_value);

}  // namespace tev::formatting
#pragma GCC visibility pop
