/*
 * Decodes Bech32 text and regroups its 5-bit values in plain steps, giving the fuzzers a result to
 * compare with the library's. The decoder returns at the first check that fails, so the order of
 * checks decides which sentinel a text with several faults gets. A failed decode carries no
 * groups, which the regrouping turns into no bytes and no error, so callers must look at the
 * decode error first.
 */
#include "fuzz/bech32_model.h"

#include "tev/utils/formatting/address/bech32.h"

namespace tev::fuzz {
namespace {

namespace address = tev::address;

constexpr std::string_view kAlphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

std::uint32_t Polymod(const std::vector<std::uint8_t>& values) {
  constexpr std::uint32_t kGen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  std::uint32_t chk = 1;
  for (std::uint8_t v : values) {
    const std::uint32_t b = chk >> 25;
    // The mask drops the five bits saved in b, so the shifted value stays within 30 bits.
    chk = (chk & 0x1ffffff) << 5 ^ v;
    for (int i = 0; i < 5; ++i) chk ^= ((b >> i) & 1) != 0 ? kGen[i] : 0;
  }
  return chk;
}

Bech32Model Fail(const errors::Sentinel& e) { return {&e, {}, {}}; }

}  // namespace

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

Bech32Model ModelDecodeBech32(std::string_view text, std::size_t max_length) {
  if (text.size() > max_length) return Fail(address::ErrBech32TooLong);
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126) return Fail(address::ErrBech32InvalidChar);
  }
  const std::string lower = LowerAscii(text);
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  // A text without letters equals both forms and passes; "aB" equals neither.
  if (lower != text && upper != text) return Fail(address::ErrBech32MixedCase);
  std::size_t sep = std::string::npos;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    // No break: the last '1' wins, as the part may itself hold a '1' but the data alphabet does
    // not.
    if (lower[i] == '1') sep = i;
  }
  if (sep == std::string::npos) return Fail(address::ErrBech32NoSeparator);
  if (sep == 0) return Fail(address::ErrBech32EmptyHRP);
  if (sep > 83) return Fail(address::ErrBech32HRPTooLong);
  // Cannot wrap, since sep is an index into lower. Exactly six characters leave empty groups.
  if (lower.size() - sep - 1 < 6) return Fail(address::ErrBech32ShortChecksum);
  Bech32Model out;
  out.hrp = lower.substr(0, sep);
  std::vector<std::uint8_t> values;
  // High bits, a zero, then low bits: 'a' (97) gives 3 and later 1.
  for (char c : out.hrp)
    values.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
  values.push_back(0);
  for (char c : out.hrp) values.push_back(static_cast<std::uint8_t>(c & 31));
  for (std::size_t i = sep + 1; i < lower.size(); ++i) {
    const std::size_t v = kAlphabet.find(lower[i]);
    if (v == std::string_view::npos) return Fail(address::ErrBech32InvalidDataChar);
    values.push_back(static_cast<std::uint8_t>(v));
    out.groups.push_back(static_cast<std::uint8_t>(v));
  }
  if (Polymod(values) != 1) return Fail(address::ErrBech32BadChecksum);
  out.groups.resize(out.groups.size() - 6);
  return out;
}

BytesModel ModelGroupsToBytes(std::span<const std::uint8_t> groups) {
  std::vector<int> bits;
  for (std::uint8_t g : groups) {
    for (int i = 4; i >= 0; --i) bits.push_back((g >> i) & 1);
  }
  const std::size_t whole = bits.size() / 8 * 8;
  // Two groups make 10 bits, one byte and 2 left over; three make 15, and the 7 left over are
  // refused.
  if (bits.size() - whole > 4) return {&address::ErrBech32ExcessPadding, {}};
  for (std::size_t i = whole; i < bits.size(); ++i) {
    if (bits[i] != 0) return {&address::ErrBech32NonZeroPadding, {}};
  }
  BytesModel out;
  for (std::size_t i = 0; i < whole; i += 8) {
    int byte = 0;
    for (std::size_t j = 0; j < 8; ++j) byte = byte << 1 | bits[i + j];
    out.bytes.push_back(static_cast<std::uint8_t>(byte));
  }
  return out;
}

}  // namespace tev::fuzz
