#include "tev/utils/formatting/address/bech32.h"

#include <array>

namespace tev::address {
namespace {

constexpr std::uint32_t kChecksumConstant = 1;

std::uint32_t PolyMod(std::uint32_t chk, std::uint8_t value) {
  static constexpr std::array<std::uint32_t, 5> kGenerator = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa,
                                                              0x3d4233dd, 0x2a1462b3};
  const std::uint32_t top = chk >> 25;
  chk = ((chk & 0x1ffffff) << 5) ^ value;
  for (std::size_t i = 0; i < kGenerator.size(); ++i) {
    if ((top >> i) & 1) chk ^= kGenerator[i];
  }
  return chk;
}

char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

Result<std::vector<std::uint8_t>> ConvertBits(std::span<const std::uint8_t> data,
                                              unsigned from_bits, unsigned to_bits, bool pad) {
  if (from_bits < 1 || from_bits > 8 || to_bits < 1 || to_bits > 8) {
    return std::unexpected(Error(ErrInvalidBitGroups));
  }
  const std::uint32_t max_out = (1u << to_bits) - 1;
  std::uint32_t acc = 0;
  unsigned bits = 0;
  std::vector<std::uint8_t> out;
  out.reserve((data.size() * from_bits + to_bits - 1) / to_bits);
  for (std::uint8_t value : data) {
    if ((value >> from_bits) != 0) return std::unexpected(Error(ErrInvalidBitGroups));
    acc = ((acc << from_bits) | value) & 0xffff;
    bits += from_bits;
    while (bits >= to_bits) {
      bits -= to_bits;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & max_out));
    }
  }
  if (pad) {
    if (bits > 0) out.push_back(static_cast<std::uint8_t>((acc << (to_bits - bits)) & max_out));
  } else if (bits >= from_bits || ((acc << (to_bits - bits)) & max_out) != 0) {
    return std::unexpected(Error(ErrInvalidBitGroups));
  }
  return out;
}

std::string EncodeBech32(std::string_view hrp, std::span<const std::uint8_t> groups) {
  std::string out;
  out.reserve(hrp.size() + 1 + groups.size() + 6);
  for (char c : hrp) out += ToLower(c);

  // The checksum covers the high bits of each part character, a zero, the low
  // bits of each, the groups and six zero groups.
  std::uint32_t chk = 1;
  for (char c : out) chk = PolyMod(chk, static_cast<std::uint8_t>(c) >> 5);
  chk = PolyMod(chk, 0);
  for (char c : out) chk = PolyMod(chk, static_cast<std::uint8_t>(c) & 31);
  for (std::uint8_t g : groups) chk = PolyMod(chk, g & 31);
  for (int i = 0; i < 6; ++i) chk = PolyMod(chk, 0);
  chk ^= kChecksumConstant;

  out += '1';
  for (std::uint8_t g : groups) out += kBech32Charset[g & 31];
  for (int i = 0; i < 6; ++i) out += kBech32Charset[(chk >> (5 * (5 - i))) & 31];
  return out;
}

Result<std::string> FormatBech32(std::string_view hrp, std::span<const std::uint8_t> payload) {
  Result<std::vector<std::uint8_t>> groups = ConvertBits(payload, 8, 5, true);
  if (!groups) return std::unexpected(Error(errBits8To5));
  return EncodeBech32(hrp, *groups);
}

}  // namespace tev::address
