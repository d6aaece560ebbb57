// Fuzzes base58 and CB58 in both directions.
//
// The input is read three ways: as a text to decode, as a payload to encode,
// and as base58 digit values. Oracles: a text that decodes is the canonical
// text of what it decodes to, so encoding the result gives the very same
// text; every payload survives encoding and decoding; a failure is the error
// that the first offending character (or the checksum) calls for; short
// texts decode as a plain digit-by-digit reference says; and the split
// method for long digit strings agrees with the quadratic one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tev/crypto/cb58/base58.h"
#include "tev/crypto/cb58/cb58.h"
#include "tev/errors/error.h"

namespace {

using tev::Error;
using tev::errors::Is;
using tev::fuzz::AsText;
using tev::fuzz::Require;
namespace cb58 = tev::cb58;

// The value of a base58 character, or -1 outside the alphabet.
int DigitValue(unsigned char c) {
  const std::size_t at = cb58::kBase58Alphabet.find(static_cast<char>(c));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The error the decoder must report for `text`, or success when every
// character is a base58 digit.
const tev::errors::Sentinel* ExpectedBase58Error(std::string_view text) {
  if (text.empty()) return &cb58::ErrZeroLengthString;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c > 127) return &cb58::ErrHighBitSet;
    if (DigitValue(c) < 0) return &cb58::ErrInvalidBase58Digit;
  }
  return nullptr;
}

// Digit-by-digit base58 decoding of an alphabet-only text: leading "1"s give
// zero bytes, the rest is multiplied in one digit at a time.
std::vector<std::uint8_t> ReferenceDecode(std::string_view text) {
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '1') ++zeros;
  std::vector<std::uint8_t> number;  // big-endian, minimal
  for (std::size_t i = zeros; i < text.size(); ++i) {
    unsigned carry = static_cast<unsigned>(DigitValue(static_cast<unsigned char>(text[i])));
    for (auto it = number.rbegin(); it != number.rend(); ++it) {
      const unsigned v = *it * 58u + carry;
      *it = static_cast<std::uint8_t>(v & 0xff);
      carry = v >> 8;
    }
    while (carry != 0) {
      number.insert(number.begin(), static_cast<std::uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  std::vector<std::uint8_t> out(zeros, 0);
  out.insert(out.end(), number.begin(), number.end());
  return out;
}

// Texts up to this length are also checked against the reference decoder.
constexpr std::size_t kReferenceMaxLen = 256;

void CheckBase58Text(std::string_view text) {
  const auto decoded = cb58::Base58Decode(text);
  const tev::errors::Sentinel* expected = ExpectedBase58Error(text);
  if (!decoded) {
    Require(expected != nullptr, "base58: a text of alphabet characters failed to decode",
            decoded.error());
    Require(Is(decoded.error(), *expected), "base58: wrong error for the first bad character",
            decoded.error());
    return;
  }
  Require(expected == nullptr, "base58: a text with a bad character decoded");
  Require(cb58::Base58Encode(*decoded) == text, "base58: decode then encode changed the text");
  if (text.size() <= kReferenceMaxLen) {
    Require(*decoded == ReferenceDecode(text), "base58: decoding differs from the reference");
  }
}

void CheckCB58Text(std::string_view text) {
  const auto decoded = cb58::Decode(text);
  const auto raw = cb58::Base58Decode(text);
  if (!decoded) {
    const Error& err = decoded.error();
    if (!raw) {
      const tev::errors::Sentinel* cause = ExpectedBase58Error(text);
      Require(cause != nullptr && Is(err, cb58::ErrBase58Decoding) && Is(err, *cause),
              "cb58: a base58 failure is not wrapped with both errors", err);
    } else if (raw->size() < cb58::ChecksumLen) {
      Require(err.Identity() == Error(cb58::ErrMissingChecksum).Identity(),
              "cb58: a short payload is not the bare ErrMissingChecksum", err);
    } else {
      Require(err.Identity() == Error(cb58::ErrBadChecksum).Identity(),
              "cb58: a checksum failure is not the bare ErrBadChecksum", err);
    }
    return;
  }
  Require(raw.has_value() && raw->size() == decoded->size() + cb58::ChecksumLen &&
              std::equal(decoded->begin(), decoded->end(), raw->begin()),
          "cb58: the payload is not the base58 bytes less the checksum");
  const auto encoded = cb58::Encode(*decoded);
  Require(encoded.has_value(), "cb58: a decoded payload does not encode");
  Require(*encoded == text, "cb58: decode then encode changed the text");
}

void CheckPayload(std::span<const std::uint8_t> payload) {
  const std::string text = cb58::Base58Encode(payload);
  std::size_t zeros = 0;
  while (zeros < payload.size() && payload[zeros] == 0) ++zeros;
  std::size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  Require(ones == zeros, "base58: leading '1's differ from leading zero bytes");
  Require(ExpectedBase58Error(text) == nullptr || payload.empty(),
          "base58: encoding wrote a character outside the alphabet");
  if (!payload.empty()) {
    const auto back = cb58::Base58Decode(text);
    Require(back.has_value() && std::ranges::equal(*back, payload),
            "base58: encode then decode changed the bytes");
  }

  const auto encoded = cb58::Encode(payload);
  Require(encoded.has_value(), "cb58: a short payload does not encode");
  const auto decoded = cb58::Decode(*encoded);
  Require(decoded.has_value(), "cb58: the text of a payload does not decode",
          decoded ? Error() : decoded.error());
  Require(std::ranges::equal(*decoded, payload), "cb58: encode then decode changed the bytes");
}

// The quadratic and the long methods of both conversions must agree; the
// long ones only serve long inputs.
void CheckConversionMethods(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> digits;
  digits.reserve(data.size());
  for (const std::uint8_t b : data) {
    if (digits.empty() && b % 58 == 0) continue;  // the methods take no leading zeros
    digits.push_back(static_cast<std::uint8_t>(b % 58));
  }
  if (digits.size() > 1024) {
    Require(
        cb58::internal::DigitsToBytesQuadratic(digits) == cb58::internal::DigitsToBytesLong(digits),
        "base58: the long and the quadratic decoding methods disagree");
  }
  std::size_t lead = 0;
  while (lead < data.size() && data[lead] == 0) ++lead;
  const auto bytes = data.subspan(lead);
  if (bytes.size() > 768) {
    Require(
        cb58::internal::BytesToDigitsQuadratic(bytes) == cb58::internal::BytesToDigitsLong(bytes),
        "base58: the long and the quadratic encoding methods disagree");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const std::string_view text = AsText(input);
  CheckBase58Text(text);
  CheckCB58Text(text);
  CheckPayload(input);
  CheckConversionMethods(input);
  return 0;
}
