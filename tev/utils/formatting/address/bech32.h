// Bech32 text of byte payloads, for addresses meant for people.
//
// `FormatBech32` regroups the payload's bits into 5-bit groups (most
// significant first, the last group padded with zero bits) and writes them as
// Bech32 with the original checksum constant 1: the lowercased human-readable
// part, the separator "1", one character per group and a 6-character
// checksum. No length limit is applied. Its only error is `errBits8To5`, which
// byte input never produces. Pure functions, safe to call from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"

namespace tev::address {

inline constinit const errors::Sentinel errBits8To5{
    "unable to convert address from 8-bit to 5-bit formatting"};
// Reported by `ConvertBits` for groups that do not fit the source width or
// for leftover bits that padding may not absorb.
inline constinit const errors::Sentinel ErrInvalidBitGroups{"invalid bit groups"};

inline constexpr std::string_view kBech32Charset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

Result<std::string> FormatBech32(std::string_view hrp, std::span<const std::uint8_t> payload);

// Regroups `data`, each element a group of `from_bits`, into groups of
// `to_bits` (widths 1 to 8), most significant bit first. With `pad` the last
// group is filled with zero bits; without it, leftover bits must be fewer than
// `from_bits` and all zero.
Result<std::vector<std::uint8_t>> ConvertBits(std::span<const std::uint8_t> data,
                                              unsigned from_bits, unsigned to_bits, bool pad);

// Bech32 text of a human-readable part and 5-bit groups (each below 32).
std::string EncodeBech32(std::string_view hrp, std::span<const std::uint8_t> groups);

}  // namespace tev::address
