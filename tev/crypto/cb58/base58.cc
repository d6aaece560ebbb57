#include "tev/crypto/cb58/base58.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <new>

#include <cryptopp/integer.h>
#include <fmt/format.h>

namespace tev::cb58 {
namespace {

// 58^5 is the largest power of 58 that fits in 32 bits.
constexpr std::uint32_t kPow58[] = {
    1, 58, 58 * 58, 58 * 58 * 58, 58 * 58 * 58 * 58, 58u * 58 * 58 * 58 * 58};
constexpr std::size_t kDigitsPerLimb = 5;

// Below this many digits the quadratic method is the faster one.
constexpr std::size_t kSplitThreshold = 1024;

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
std::vector<std::uint8_t> LimbsToBytes(const std::vector<std::uint32_t>& limbs) {
  std::vector<std::uint8_t> out;
  out.reserve(limbs.size() * 4);
  for (auto it = limbs.rbegin(); it != limbs.rend(); ++it) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      const auto b = static_cast<std::uint8_t>(*it >> shift);
      if (out.empty() && b == 0) continue;
      out.push_back(b);
    }
  }
  return out;
}

CryptoPP::Integer ToInteger(std::span<const std::uint8_t> digits) {
  const std::vector<std::uint8_t> bytes = internal::DigitsToBytesQuadratic(digits);
  if (bytes.empty()) return CryptoPP::Integer::Zero();
  return CryptoPP::Integer(bytes.data(), bytes.size(), CryptoPP::Integer::UNSIGNED,
                           CryptoPP::BIG_ENDIAN_ORDER);
}

// 58^n, memoised: a split length at one level is half the one above it, so
// each power is the square of one already computed.
const CryptoPP::Integer& Pow58(std::size_t n, std::map<std::size_t, CryptoPP::Integer>& memo) {
  if (auto it = memo.find(n); it != memo.end()) return it->second;
  CryptoPP::Integer value;
  if (n < kDigitsPerLimb) {
    value = CryptoPP::Integer(static_cast<signed long>(kPow58[n]));
  } else {
    const CryptoPP::Integer& half = Pow58(n / 2, memo);
    value = half * half;
    if (n % 2 == 1) value *= CryptoPP::Integer(static_cast<signed long>(58));
  }
  return memo.emplace(n, std::move(value)).first->second;
}

// The most digits whose number always fits in 2^k machine words of 64 bits
// (58^n < 2^(64 * 2^k)). Splitting there keeps the operands of each
// multiplication at power-of-two word counts, the sizes at which the
// big-number multiplication is fastest.
std::size_t DigitsFittingWords(unsigned k) {
  constexpr double kDigitsPerWord = 64.0 / 5.857980995127572;  // 64 / log2(58)
  return static_cast<std::size_t>(std::ldexp(kDigitsPerWord, static_cast<int>(k)));
}

CryptoPP::Integer SplitValue(std::span<const std::uint8_t> digits,
                             std::map<std::size_t, CryptoPP::Integer>& memo) {
  if (digits.size() <= kSplitThreshold) return ToInteger(digits);
  // The largest such split below the length leaves the two parts balanced.
  unsigned k = 0;
  while (DigitsFittingWords(k + 1) < digits.size()) ++k;
  const std::size_t low_len = DigitsFittingWords(k);
  const auto high = digits.first(digits.size() - low_len);
  const auto low = digits.last(low_len);
  CryptoPP::Integer value = SplitValue(high, memo);
  value *= Pow58(low_len, memo);
  value += SplitValue(low, memo);
  return value;
}

}  // namespace

namespace internal {

std::vector<std::uint8_t> DigitsToBytesQuadratic(std::span<const std::uint8_t> digits) {
  std::vector<std::uint32_t> limbs;  // little-endian, base 2^32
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

std::vector<std::uint8_t> DigitsToBytesSplit(std::span<const std::uint8_t> digits) {
  std::map<std::size_t, CryptoPP::Integer> memo;
  const CryptoPP::Integer value = SplitValue(digits, memo);
  if (value.IsZero()) return {};
  std::vector<std::uint8_t> out(value.MinEncodedSize(CryptoPP::Integer::UNSIGNED));
  value.Encode(out.data(), out.size(), CryptoPP::Integer::UNSIGNED);
  return out;
}

}  // namespace internal

std::string Base58Encode(std::span<const std::uint8_t> bytes) {
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;

  // Little-endian limbs of base 58^5; up to three input bytes join each pass.
  constexpr std::uint64_t kLimbBase = kPow58[kDigitsPerLimb];
  std::vector<std::uint32_t> limbs;
  limbs.reserve((bytes.size() - zeros) * 138 / 500 + 1);
  std::size_t at = zeros;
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

  std::string out(zeros, '1');
  out.reserve(zeros + limbs.size() * kDigitsPerLimb);
  for (std::size_t i = limbs.size(); i-- > 0;) {
    char group[kDigitsPerLimb];
    std::uint32_t v = limbs[i];
    for (std::size_t d = kDigitsPerLimb; d-- > 0;) {
      group[d] = kBase58Alphabet[v % 58];
      v /= 58;
    }
    std::size_t first = 0;
    // The most significant limb is written without leading zero digits.
    if (i + 1 == limbs.size()) {
      while (first + 1 < kDigitsPerLimb && group[first] == '1') ++first;
    }
    out.append(group + first, group + kDigitsPerLimb);
  }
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

  std::vector<std::uint8_t> digits(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    digits[i] = static_cast<std::uint8_t>(kDigitOf[static_cast<unsigned char>(text[i])]);
  }

  std::size_t zeros = 0;
  while (zeros < digits.size() && digits[zeros] == 0) ++zeros;
  const auto rest = std::span<const std::uint8_t>(digits).subspan(zeros);

  std::vector<std::uint8_t> value;
  if (rest.size() <= kSplitThreshold) {
    value = internal::DigitsToBytesQuadratic(rest);
  } else {
    try {
      value = internal::DigitsToBytesSplit(rest);
    } catch (const std::exception& e) {
      return std::unexpected(errors::New(fmt::format("base58 text too long: {}", e.what())));
    }
  }

  std::vector<std::uint8_t> out(zeros, 0);
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

}  // namespace tev::cb58
