// Shared reading of the quoted CB58 JSON form of identifiers. Internal to
// tev/ids: the identifier types' UnmarshalJSON members call it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"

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

}  // namespace internal
}  // namespace tev::ids
