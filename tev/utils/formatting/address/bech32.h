// SPDX-License-Identifier: MIT
// Bech32 text of byte payloads, for addresses meant for people, both ways.
//
// `FormatBech32` regroups the payload's bits into 5-bit groups (most
// significant first, the last group padded with zero bits) and writes them as
// Bech32 with the original checksum constant 1: the lowercased human-readable
// part, the separator "1", one character per group and a 6-character
// checksum. No length limit is applied. Its only error is `errBits8To5`, which
// byte input never produces.
//
// `ParseBech32` is its inverse and reads BIP 173 text strictly: at most
// `kBech32MaxLength` characters (a caller may allow more), every character in
// the printable range 33 to 126, one case throughout, a human-readable part of
// 1 to 83 characters before the last "1", at least the six checksum characters
// after it, only alphabet characters there, a valid checksum, and a data part
// that regroups into whole bytes with at most 4 zero padding bits. Each
// refusal is its own error value, wrapped with the position or the counts;
// the human-readable part comes back in lower case. Texts that `FormatBech32`
// writes read back to the same part (lowercased) and payload whenever the part
// is 1 to 83 characters of that range and the length is allowed.
//
// Pure functions, safe to call from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::address {

inline constinit const errors::Sentinel errBits8To5{
    "unable to convert address from 8-bit to 5-bit formatting"};
// Reported by `ConvertBits` for groups that do not fit the source width or
// for leftover bits that padding may not absorb.
inline constinit const errors::Sentinel ErrInvalidBitGroups{"invalid bit groups"};

// Refusals of `DecodeBech32` and `ParseBech32`, in the order they are checked.
inline constinit const errors::Sentinel ErrBech32TooLong{"bech32 text too long"};
inline constinit const errors::Sentinel ErrBech32InvalidChar{
    "bech32 text has a character out of range"};
inline constinit const errors::Sentinel ErrBech32MixedCase{
    "bech32 text mixes upper and lower case"};
inline constinit const errors::Sentinel ErrBech32NoSeparator{"bech32 text has no separator"};
inline constinit const errors::Sentinel ErrBech32EmptyHRP{"bech32 human-readable part is empty"};
inline constinit const errors::Sentinel ErrBech32HRPTooLong{"bech32 human-readable part too long"};
inline constinit const errors::Sentinel ErrBech32ShortChecksum{
    "bech32 data part shorter than its checksum"};
inline constinit const errors::Sentinel ErrBech32InvalidDataChar{
    "bech32 data character outside the alphabet"};
inline constinit const errors::Sentinel ErrBech32BadChecksum{"invalid bech32 checksum"};
// Refusals of the 5-to-8 regrouping of the data part.
inline constinit const errors::Sentinel ErrBech32ExcessPadding{
    "bech32 data has more than 4 padding bits"};
inline constinit const errors::Sentinel ErrBech32NonZeroPadding{
    "bech32 data has non-zero padding bits"};

inline constexpr std::string_view kBech32Charset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
// The longest text BIP 173 allows, and the longest human-readable part.
inline constexpr std::size_t kBech32MaxLength = 90;
inline constexpr std::size_t kBech32MaxHRPLength = 83;
// Pass as `max_length` to read texts of any length.
inline constexpr std::size_t kBech32NoLengthLimit = static_cast<std::size_t>(-1);

Result<std::string> FormatBech32(std::string_view hrp, std::span<const std::uint8_t> payload);

// Regroups `data`, each element a group of `from_bits`, into groups of
// `to_bits` (widths 1 to 8), most significant bit first. With `pad` the last
// group is filled with zero bits; without it, leftover bits must be fewer than
// `from_bits` and all zero.
Result<std::vector<std::uint8_t>> ConvertBits(std::span<const std::uint8_t> data,
                                              unsigned from_bits, unsigned to_bits, bool pad);

// Bech32 text of a human-readable part and 5-bit groups (each below 32).
std::string EncodeBech32(std::string_view hrp, std::span<const std::uint8_t> groups);

// What a Bech32 text holds: the lowercased human-readable part, and either
// the 5-bit groups of its data part (`DecodeBech32`) or the payload bytes they
// regroup into (`ParseBech32`).
struct Bech32Data {
  std::string hrp;
  std::vector<std::uint8_t> data;

  bool operator==(const Bech32Data&) const = default;
};

// The inverse of `EncodeBech32`: the part and the groups, without the checksum.
Result<Bech32Data> DecodeBech32(std::string_view text, std::size_t max_length = kBech32MaxLength);

// Regroups 5-bit groups into bytes; the leftover bits must be at most 4, all
// zero (`ErrBech32ExcessPadding`, `ErrBech32NonZeroPadding`). A group of 32 or
// more is `ErrInvalidBitGroups`.
Result<std::vector<std::uint8_t>> GroupsToBytes(std::span<const std::uint8_t> groups);

// The inverse of `FormatBech32`: `DecodeBech32`, then `GroupsToBytes`.
Result<Bech32Data> ParseBech32(std::string_view text, std::size_t max_length = kBech32MaxLength);

}  // namespace tev::address
#pragma GCC visibility pop
