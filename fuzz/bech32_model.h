// The BIP 173 reading rules written out a second time, for the fuzz oracles
// of the Bech32 and address readers. Nothing here calls the library's Bech32
// code: the model expands the human-readable part and runs the checksum
// polynomial over one list, as the BIP's own description does, and regroups
// bits one at a time. It names the refusal the library must give (its
// sentinels, by identity) in the library's documented order of checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"

namespace tev::fuzz {

struct Bech32Model {
  const errors::Sentinel* error = nullptr;  // nullptr: the text is valid
  std::string hrp;                          // lower case
  std::vector<std::uint8_t> groups;         // 5-bit groups, checksum dropped
};

Bech32Model ModelDecodeBech32(std::string_view text, std::size_t max_length);

struct BytesModel {
  const errors::Sentinel* error = nullptr;
  std::vector<std::uint8_t> bytes;
};

// 5-bit groups to bytes: at most 4 leftover bits, all zero.
BytesModel ModelGroupsToBytes(std::span<const std::uint8_t> groups);

// The lower-case form of ASCII text.
std::string LowerAscii(std::string_view text);

}  // namespace tev::fuzz
