// SPDX-License-Identifier: MIT
// CB58: the checksummed base58 text of identifiers, addresses, keys and fixed
// test vectors.
//
// The text is the base58 form (Bitcoin alphabet) of the payload followed by
// the last 4 bytes of the payload's SHA-256 digest. `Encode` fails only for a
// payload longer than `MaxPayloadLen` (`errEncodingOverFlow`). `Decode` fails
// with an error wrapping both `ErrBase58Decoding` and the base58 decoder's own
// error when the text is not base58, with `ErrMissingChecksum` when fewer than
// 4 bytes result and with `ErrBadChecksum` when the checksum does not match.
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
namespace tev::cb58 {

inline constexpr std::size_t ChecksumLen = 4;
// 2^31 - 1 less the checksum bytes.
inline constexpr std::size_t MaxPayloadLen = 2147483643;

inline constinit const errors::Sentinel ErrBase58Decoding{"base58 decoding error"};
inline constinit const errors::Sentinel ErrMissingChecksum{
    "input string is smaller than the checksum size"};
inline constinit const errors::Sentinel ErrBadChecksum{"invalid input checksum"};
inline constinit const errors::Sentinel errEncodingOverFlow{"encoding overflow"};

Result<std::string> Encode(std::span<const std::uint8_t> payload);
Result<std::vector<std::uint8_t>> Decode(std::string_view text);

// An upper bound on the length of the CB58 text of a payload of
// `payload_len` bytes: a longer text always decodes to a longer payload.
constexpr std::size_t MaxTextLen(std::size_t payload_len) {
  // log(256) / log(58) < 1.38
  return (payload_len + ChecksumLen) * 138 / 100 + 1;
}

// True when a reader of a `payload_len`-byte value refuses a text of
// `text_len` characters without decoding it. Texts up to 128 characters (the
// text of any key or identifier, with room to spare) are decoded as usual, so
// their errors name the decoded length.
constexpr bool TooLongToDecode(std::size_t text_len, std::size_t payload_len) {
  constexpr std::size_t kAlwaysDecoded = 128;
  return text_len > kAlwaysDecoded && text_len > MaxTextLen(payload_len);
}

// The error `Decode` gives for a text that is not base58, found without
// decoding it (one pass over the characters); no error for a base58 text.
[[nodiscard]] Error CheckText(std::string_view text);

}  // namespace tev::cb58
#pragma GCC visibility pop
