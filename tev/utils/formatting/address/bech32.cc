/*
 * Converts between bytes and Bech32 text in two layers. Writing regroups the bytes into 5-bit
 * groups, then appends a six-character checksum computed over the human-readable part and the
 * groups. Reading runs the other way: `DecodeBech32` checks the characters and the checksum and
 * yields groups, and `GroupsToBytes` turns those into bytes, refusing leftovers that padding could
 * not have produced. Both directions share the same checksum routine, always fed the lowercase
 * part.
 */
#include "tev/utils/formatting/address/bech32.h"

#include <array>

#include "tev/errors/errorf.h"
#include "tev/utils/formatting/address/excerpt.h"

namespace tev::address {
namespace {

// A complete valid text leaves the checksum register at this value. Encoding mixes it in and
// decoding compares against it, so both must use the same one; Bech32m text, which has another
// constant, is refused.
constexpr std::uint32_t kChecksumConstant = 1;

std::uint32_t PolyMod(std::uint32_t chk, std::uint8_t value) {
  static constexpr std::array<std::uint32_t, 5> kGenerator = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa,
                                                              0x3d4233dd, 0x2a1462b3};
  // The register holds 30 bits, so this takes the five about to be shifted out; each one set folds
  // in its generator word. `value` must be below 32 to fit the five bits freed at the bottom.
  const std::uint32_t top = chk >> 25;
  chk = ((chk & 0x1ffffff) << 5) ^ value;
  for (std::size_t i = 0; i < kGenerator.size(); ++i) {
    if ((top >> i) & 1) chk ^= kGenerator[i];
  }
  return chk;
}

char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The checksum polynomial over a lowercase human-readable part and groups:
// the high bits of each part character, a zero, the low bits of each, then
// the groups.
std::uint32_t PolyModOf(std::string_view lower_hrp, std::span<const std::uint8_t> groups) {
  std::uint32_t chk = 1;
  for (char c : lower_hrp) chk = PolyMod(chk, static_cast<std::uint8_t>(c) >> 5);
  chk = PolyMod(chk, 0);
  for (char c : lower_hrp) chk = PolyMod(chk, static_cast<std::uint8_t>(c) & 31);
  for (std::uint8_t g : groups) chk = PolyMod(chk, g & 31);
  return chk;
}

// The 5-bit value of an alphabet character, or -1.
int CharsetIndex(char c) {
  // A character's position in the alphabet is its value, so the alphabet's order matters. Folding
  // case first lets all-uppercase text decode.
  const std::size_t at = kBech32Charset.find(ToLower(c));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

Result<std::vector<std::uint8_t>> ConvertBits(std::span<const std::uint8_t> data,
                                              unsigned from_bits, unsigned to_bits, bool pad) {
  if (from_bits < 1 || from_bits > 8 || to_bits < 1 || to_bits > 8) {
    return std::unexpected(Error(ErrInvalidBitGroups));
  }
  // The range check above keeps this shift and the later ones within the width of the type.
  const std::uint32_t max_out = (1u << to_bits) - 1;
  std::uint32_t acc = 0;
  unsigned bits = 0;
  std::vector<std::uint8_t> out;
  out.reserve((data.size() * from_bits + to_bits - 1) / to_bits);
  for (std::uint8_t value : data) {
    if ((value >> from_bits) != 0) return std::unexpected(Error(ErrInvalidBitGroups));
    // Fewer than `to_bits` bits, so at most 7, are carried over, and at most 8 arrive; 16 bits
    // therefore lose nothing still needed.
    acc = ((acc << from_bits) | value) & 0xffff;
    bits += from_bits;
    while (bits >= to_bits) {
      bits -= to_bits;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & max_out));
    }
  }
  // With padding, the last bits are moved to the top of a final group: byte 0xff from 8 to 5 bits
  // gives 31, then the left-over 111 becomes 28. Without it, the leftover must be shorter than one
  // input group and all zero, so 31, 28 turns back into 0xff.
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

  // The checksum covers the part and the groups followed by six zero groups.
  std::uint32_t chk = PolyModOf(out, groups);
  // The six zero groups hold the place of the checksum, so the remainder can be written there and
  // bring the full text to the constant.
  for (int i = 0; i < 6; ++i) chk = PolyMod(chk, 0);
  chk ^= kChecksumConstant;

  out += '1';
  for (std::uint8_t g : groups) out += kBech32Charset[g & 31];
  // The 30-bit checksum goes out highest group first, with shifts of 25, 20, 15, 10, 5 and 0.
  for (int i = 0; i < 6; ++i) out += kBech32Charset[(chk >> (5 * (5 - i))) & 31];
  return out;
}

Result<std::string> FormatBech32(std::string_view hrp, std::span<const std::uint8_t> payload) {
  Result<std::vector<std::uint8_t>> groups = ConvertBits(payload, 8, 5, true);
  if (!groups) return std::unexpected(Error(errBits8To5));
  return EncodeBech32(hrp, *groups);
}

Result<Bech32Data> DecodeBech32(std::string_view text, std::size_t max_length) {
  if (text.size() > max_length) {
    return std::unexpected(errors::Errorf("{}: {} characters, at most {} allowed", ErrBech32TooLong,
                                          text.size(), max_length));
  }
  bool lower = false;
  bool upper = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 33 || b > 126) {
      return std::unexpected(errors::Errorf("{}: byte 0x{:02x} at position {} of {}",
                                            ErrBech32InvalidChar, b, i, Excerpt(text)));
    }
    lower = lower || (b >= 'a' && b <= 'z');
    upper = upper || (b >= 'A' && b <= 'Z');
  }
  if (lower && upper) {
    return std::unexpected(errors::Errorf("{}: {}", ErrBech32MixedCase, Excerpt(text)));
  }
  // The last '1' is the separator because the data alphabet has no '1', while the human-readable
  // part may contain some.
  const std::size_t sep = text.rfind('1');
  if (sep == std::string_view::npos) {
    return std::unexpected(errors::Errorf("{}: {}", ErrBech32NoSeparator, Excerpt(text)));
  }
  if (sep == 0) return std::unexpected(Error(ErrBech32EmptyHRP));
  if (sep > kBech32MaxHRPLength) {
    return std::unexpected(errors::Errorf("{}: {} characters, at most {}", ErrBech32HRPTooLong, sep,
                                          kBech32MaxHRPLength));
  }
  const std::size_t data_length = text.size() - sep - 1;
  // Exactly six characters pass: a checksum over empty data.
  if (data_length < 6) {
    return std::unexpected(errors::Errorf("{}: {} characters after the separator",
                                          ErrBech32ShortChecksum, data_length));
  }

  Bech32Data out;
  out.hrp.reserve(sep);
  for (char c : text.substr(0, sep)) out.hrp += ToLower(c);
  std::vector<std::uint8_t> groups;
  groups.reserve(data_length);
  for (std::size_t i = sep + 1; i < text.size(); ++i) {
    const int value = CharsetIndex(text[i]);
    if (value < 0) {
      return std::unexpected(
          errors::Errorf("{}: '{}' at position {}", ErrBech32InvalidDataChar, text[i], i));
    }
    groups.push_back(static_cast<std::uint8_t>(value));
  }
  if (PolyModOf(out.hrp, groups) != kChecksumConstant) {
    return std::unexpected(errors::Errorf("{}: {}", ErrBech32BadChecksum, Excerpt(text)));
  }
  // The checksum groups were needed for the check above but are not data. The earlier minimum of
  // six keeps this subtraction from wrapping.
  groups.resize(groups.size() - 6);
  out.data = std::move(groups);
  return out;
}

Result<std::vector<std::uint8_t>> GroupsToBytes(std::span<const std::uint8_t> groups) {
  std::vector<std::uint8_t> out;
  out.reserve(groups.size() * 5 / 8);
  std::uint32_t acc = 0;
  unsigned bits = 0;
  for (std::uint8_t g : groups) {
    if (g >= 32) return std::unexpected(Error(ErrInvalidBitGroups));
    acc = ((acc << 5) | g) & 0xfff;
    bits += 5;
    // At most 7 bits are carried and 5 added, so no more than one byte is ever ready and an `if`
    // is enough. The 12-bit mask above covers the same maximum.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  // Whatever is left was padding when the bytes were regrouped into groups.
  if (bits > 4) {
    return std::unexpected(errors::Errorf("{}: {} bits left over", ErrBech32ExcessPadding, bits));
  }
  if ((acc & ((1u << bits) - 1)) != 0) return std::unexpected(Error(ErrBech32NonZeroPadding));
  return out;
}

Result<Bech32Data> ParseBech32(std::string_view text, std::size_t max_length) {
  // `data` changes meaning here: `DecodeBech32` fills it with 5-bit groups, and it is replaced by
  // whole bytes before being returned.
  Result<Bech32Data> decoded = DecodeBech32(text, max_length);
  if (!decoded) return decoded;
  Result<std::vector<std::uint8_t>> bytes = GroupsToBytes(decoded->data);
  if (!bytes) return std::unexpected(bytes.error());
  decoded->data = std::move(*bytes);
  return decoded;
}

}  // namespace tev::address
