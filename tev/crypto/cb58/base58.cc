#include "tev/crypto/cb58/base58.h"

#include <algorithm>
#include <array>
#include <new>

#include <fmt/format.h>
#include <gmp.h>

#include "tev/utils/secret.h"
#include "tev/utils/wipe.h"

namespace tev::cb58 {
namespace {

// 58^5 is the largest power of 58 that fits in 32 bits.
constexpr std::uint32_t kPow58[] = {
    1, 58, 58 * 58, 58 * 58 * 58, 58 * 58 * 58 * 58, 58u * 58 * 58 * 58 * 58};
constexpr std::size_t kDigitsPerLimb = 5;

// Up to this many digits (bytes) the quadratic method serves: it is fast
// there, and every buffer it uses is wiped, which matters for keys. Longer
// inputs go through the big-number library's sub-quadratic conversions.
constexpr std::size_t kLongDigits = 1024;
constexpr std::size_t kLongBytes = 768;

constexpr std::array<std::int8_t, 128> MakeDigitTable() {
  std::array<std::int8_t, 128> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < kBase58Alphabet.size(); ++i) {
    table[static_cast<std::uint8_t>(kBase58Alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}
constexpr std::array<std::int8_t, 128> kDigitOf = MakeDigitTable();

// The character in single quotes, with escapes for quote, backslash and
// control characters, so that the report is always printable.
std::string Quote(unsigned char c) {
  std::string out = "'";
  switch (c) {
    case '\'':
      out += "\\'";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\a':
      out += "\\a";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\v':
      out += "\\v";
      break;
    default:
      if (c < 0x20 || c == 0x7f) {
        out += fmt::format("\\x{:02x}", c);
      } else {
        out += static_cast<char>(c);
      }
  }
  out += '\'';
  return out;
}

// Little-endian 32-bit limbs as minimal big-endian bytes.
utils::SecretBuffer LimbsToBytes(const utils::Secret<std::uint32_t>& limbs) {
  utils::SecretBuffer out;
  out.reserve(limbs.size() * 4);
  for (std::size_t i = limbs.size(); i-- > 0;) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      const auto b = static_cast<std::uint8_t>(limbs[i] >> shift);
      if (out.empty() && b == 0) continue;
      out.push_back(b);
    }
  }
  return out;
}

// The big-endian digits of `from` (base `from_base`, no leading zero digit)
// in base `to_base`, without leading zero digits, by the library's
// divide-and-conquer conversions.
utils::SecretBuffer ConvertLong(std::span<const std::uint8_t> from, int from_base, int to_base) {
  static_assert(GMP_NUMB_BITS == 8 * sizeof(mp_limb_t));
  if (from.empty()) return {};
  // Up to 8 bits per input digit, one limb to spare.
  utils::Secret<mp_limb_t> limbs(from.size() * 8 / GMP_NUMB_BITS + 2);
  mp_size_t n = mpn_set_str(limbs.data(), from.data(), from.size(), from_base);
  while (n > 0 && limbs[static_cast<std::size_t>(n) - 1] == 0) --n;
  if (n == 0) return {};
  // At least 5 bits per output digit, and one character to spare.
  const auto bits = static_cast<std::size_t>(n) * GMP_NUMB_BITS;
  utils::SecretBuffer out(bits / 5 + 2);
  const std::size_t len = mpn_get_str(out.data(), to_base, limbs.data(), n);
  out.resize(len);
  std::size_t lead = 0;
  while (lead < out.size() && out[lead] == 0) ++lead;
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(lead));
  return out;
}

}  // namespace

namespace internal {

utils::SecretBuffer DigitsToBytesQuadratic(std::span<const std::uint8_t> digits) {
  utils::Secret<std::uint32_t> limbs;  // little-endian, base 2^32
  limbs.reserve(digits.size() * 3 / 16 + 1);
  std::size_t at = 0;
  while (at < digits.size()) {
    const std::size_t take = std::min(kDigitsPerLimb, digits.size() - at);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < take; ++i) carry = carry * 58 + digits[at + i];
    at += take;
    const std::uint64_t mul = kPow58[take];
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t t = limb * mul + carry;
      limb = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    while (carry != 0) {
      limbs.push_back(static_cast<std::uint32_t>(carry));
      carry >>= 32;
    }
  }
  return LimbsToBytes(limbs);
}

utils::SecretBuffer DigitsToBytesLong(std::span<const std::uint8_t> digits) {
  std::size_t lead = 0;
  while (lead < digits.size() && digits[lead] == 0) ++lead;
  return ConvertLong(digits.subspan(lead), 58, 256);
}

utils::SecretBuffer BytesToDigitsQuadratic(std::span<const std::uint8_t> bytes) {
  // Little-endian limbs of base 58^5; up to three input bytes join each pass.
  constexpr std::uint64_t kLimbBase = kPow58[kDigitsPerLimb];
  utils::Secret<std::uint32_t> limbs;
  limbs.reserve(bytes.size() * 138 / 500 + 1);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t take = std::min<std::size_t>(3, bytes.size() - at);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < take; ++i) carry = (carry << 8) | bytes[at + i];
    at += take;
    const unsigned shift = static_cast<unsigned>(8 * take);
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t t = (static_cast<std::uint64_t>(limb) << shift) + carry;
      limb = static_cast<std::uint32_t>(t % kLimbBase);
      carry = t / kLimbBase;
    }
    while (carry != 0) {
      limbs.push_back(static_cast<std::uint32_t>(carry % kLimbBase));
      carry /= kLimbBase;
    }
  }
  utils::SecretBuffer digits;
  digits.reserve(limbs.size() * kDigitsPerLimb);
  for (std::size_t i = limbs.size(); i-- > 0;) {
    std::uint32_t v = limbs[i];
    std::array<std::uint8_t, kDigitsPerLimb> group{};
    for (std::size_t d = kDigitsPerLimb; d-- > 0;) {
      group[d] = static_cast<std::uint8_t>(v % 58);
      v /= 58;
    }
    for (const std::uint8_t d : group) {
      // The most significant limb is written without leading zero digits.
      if (digits.empty() && d == 0) continue;
      digits.push_back(d);
    }
    utils::Wipe(std::span(group));
  }
  return digits;
}

utils::SecretBuffer BytesToDigitsLong(std::span<const std::uint8_t> bytes) {
  std::size_t lead = 0;
  while (lead < bytes.size() && bytes[lead] == 0) ++lead;
  return ConvertLong(bytes.subspan(lead), 256, 58);
}

}  // namespace internal

std::string Base58Encode(std::span<const std::uint8_t> bytes) {
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  const auto rest = bytes.subspan(zeros);
  const utils::SecretBuffer digits = rest.size() > kLongBytes
                                         ? internal::BytesToDigitsLong(rest)
                                         : internal::BytesToDigitsQuadratic(rest);
  // Sized once, so that no partial text is left behind in a released block.
  std::string out;
  out.reserve(zeros + digits.size());
  out.append(zeros, '1');
  for (const std::uint8_t d : digits) out += kBase58Alphabet[d];
  return out;
}

Error Base58Check(std::string_view text) {
  if (text.empty()) return ErrZeroLengthString;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c > 127) return ErrHighBitSet;
    if (kDigitOf[c] < 0) {
      return errors::Wrap(fmt::format("Invalid base58 digit ({})", Quote(c)),
                          {Error(ErrInvalidBase58Digit)});
    }
  }
  return {};
}

Result<std::vector<std::uint8_t>> Base58Decode(std::string_view text) {
  if (Error err = Base58Check(text)) return std::unexpected(std::move(err));

  utils::SecretBuffer digits(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    digits[i] = static_cast<std::uint8_t>(kDigitOf[static_cast<unsigned char>(text[i])]);
  }

  std::size_t zeros = 0;
  while (zeros < digits.size() && digits[zeros] == 0) ++zeros;
  const auto rest = std::span<const std::uint8_t>(digits).subspan(zeros);

  utils::SecretBuffer value;
  if (rest.size() <= kLongDigits) {
    value = internal::DigitsToBytesQuadratic(rest);
  } else {
    try {
      value = internal::DigitsToBytesLong(rest);
    } catch (const std::exception& e) {
      return std::unexpected(errors::New(fmt::format("base58 text too long: {}", e.what())));
    }
  }

  std::vector<std::uint8_t> out;
  out.reserve(zeros + value.size());
  out.assign(zeros, 0);
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

}  // namespace tev::cb58
