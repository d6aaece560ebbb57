// SPDX-License-Identifier: MIT
// `NodeID`: a 20-byte identifier naming a network node.
//
// A plain value of its own type whose bytes convert freely to and from a
// `ShortID`; its text is "NodeID-" followed by the CB58 form of its bytes.
// `UnmarshalJSON` accepts "null" (target unchanged) or a quoted prefixed
// text: 9 bytes or fewer fail with an error wrapping `errShortNodeID`, a text
// without quotes with `errMissingQuotes`, and every failure of parsing the
// quoted text zeroes the target and is returned as `NodeIDFromString`
// reports it. Values are immutable data: safe to share between threads.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>  // also declares std::hash, which this header specialises
#include <string_view>
#include <vector>

#include "tev/crypto/hashing/keyed_hash.h"
#include "tev/errors/error.h"
#include "tev/ids/short_id.h"
#include "tev/ids/unmarshal.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::ids {

inline constexpr std::size_t NodeIDLen = ShortIDLen;
inline constexpr std::string_view NodeIDPrefix = "NodeID-";

inline constinit const errors::Sentinel errShortNodeID{"insufficient NodeID length"};

struct NodeID : std::array<std::uint8_t, NodeIDLen> {
  using reflect_array = std::array<std::uint8_t, NodeIDLen>;
  static constexpr std::string_view kTypeName = "ids.NodeID";

  // All zero, like every value of this system that is not given one.
  constexpr NodeID() : reflect_array{} {}
  constexpr explicit NodeID(const reflect_array& bytes) : reflect_array(bytes) {}

  // "NodeID-" followed by CB58 of the 20 bytes.
  std::string String() const;
  // A fresh copy of the 20 bytes.
  std::vector<std::uint8_t> Bytes() const;
  // -1, 0 or +1, comparing the bytes as unsigned values, first byte first.
  int Compare(const NodeID& other) const;

  Result<std::string> MarshalJSON() const;
  std::string MarshalText() const;
  Error UnmarshalJSON(std::string_view bytes);
  // The same as `UnmarshalJSON`: the text must be quoted or be "null".
  Error UnmarshalText(std::string_view bytes);

  bool operator==(const NodeID&) const = default;
  auto operator<=>(const NodeID&) const = default;
};

inline constexpr NodeID EmptyNodeID{};

// The same 20 bytes as the other type.
NodeID NodeIDFromShortID(const ShortID& id);
ShortID ShortIDFromNodeID(const NodeID& id);

// `ShortFromPrefixedString(text, "NodeID-")` as a `NodeID`.
Result<NodeID> NodeIDFromString(std::string_view text);

}  // namespace tev::ids

template <>
struct std::hash<tev::ids::NodeID> {
  std::size_t operator()(const tev::ids::NodeID& id) const noexcept {
    // Keyed: identifiers and addresses are often chosen by others.
    return static_cast<std::size_t>(tev::hashing::KeyedHash(id));
  }
};
#pragma GCC visibility pop
