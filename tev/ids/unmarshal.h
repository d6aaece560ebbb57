// SPDX-License-Identifier: MIT
// Shared reading of the quoted CB58 JSON form of identifiers. Internal to
// tev/ids: the identifier types' UnmarshalJSON members call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::ids {

inline constinit const errors::Sentinel errMissingQuotes{
    "first and last characters should be quotes"};

namespace internal {

// True when `bytes` is exactly the JSON literal null.
constexpr bool IsJSONNull(std::string_view bytes) { return bytes == "null"; }

// True when `bytes` has at least two bytes and starts and ends with '"'.
constexpr bool IsQuoted(std::string_view bytes) {
  return bytes.size() >= 2 && bytes.front() == '"' && bytes.back() == '"';
}

// The CB58 payload of a quoted JSON text (quotes already checked): the
// decoder's error wrapped as "couldn't decode ID to bytes: ...".
Result<std::vector<std::uint8_t>> DecodeQuotedCB58(std::string_view quoted);

// A refusal of a text too long to be the CB58 text of a `payload_len`-byte
// identifier, found without decoding it: the base58 error the decoder would
// report first when the text is not base58 (`is_length` false), otherwise the
// hash-length error of the final conversion (`is_length` true). Empty for a
// text of a possible length.
struct Overlong {
  Error err;
  bool is_length;
};
std::optional<Overlong> CheckOverlong(std::string_view text, std::size_t payload_len);

}  // namespace internal
}  // namespace tev::ids
#pragma GCC visibility pop
