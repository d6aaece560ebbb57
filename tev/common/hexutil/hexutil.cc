/*
 * Turns bytes and numbers into prefixed hexadecimal text and reads such text back under strict
 * rules. Byte strings go through the shared decoder of `formatting`, while both number readers
 * first pass `NumberDigits`, which settles form and range so that the conversion loops after it
 * need no checks of their own. `Refusal` maps what the decoder found to this package's errors. The
 * `Unmarshal` methods add only the storing step: JSON is unwrapped to its string content, that
 * content is decoded as text, and the result is moved into the target once decoding has succeeded.
 */
#include "tev/common/hexutil/hexutil.h"

#include <nlohmann/json.hpp>

#include "tev/errors/errorf.h"
#include "tev/utils/formatting/address/excerpt.h"
#include "tev/utils/formatting/hex.h"
#include "tev/utils/json/parse.h"
#include "tev/utils/json/strict.h"

namespace tev::hexutil {
namespace {

constexpr char kDigits[] = "0123456789abcdef";
// Past 256 bits: more than 64 digits without leading zeros.
constexpr std::size_t kMaxBigDigits = 64;
constexpr std::size_t kMaxUint64Digits = 16;

// "0x" and lower-case digits; a quantity's digits need not come in pairs.
constexpr formatting::HexForm kBytesForm = formatting::kPrefixedLowerHex;
constexpr formatting::HexForm kNumberForm = formatting::kQuantityHex;

// The sentinel is itself a format argument, so the wrapped error can still be matched with
// `errors::Is`.
Error Fail(const errors::Sentinel& sentinel, std::string_view text) {
  return errors::Errorf("{}: {}", sentinel, address::Excerpt(text));
}

// This package's refusal of what the shared decoder found in `text`; an
// empty text is refused before anything else.
Error Refusal(const formatting::HexFinding& found, std::string_view text) {
  if (text.empty()) return ErrEmptyString;
  switch (found.fault) {
    case formatting::HexFault::kNone:
      return {};
    case formatting::HexFault::kMissingPrefix:
      return Fail(ErrMissingPrefix, text);
    case formatting::HexFault::kUpperCase:
      return Fail(ErrUpperCase, text);
    case formatting::HexFault::kNotDigit:
      return Fail(ErrSyntax, text);
    case formatting::HexFault::kOddLength:
      return Fail(ErrOddLength, text);
    case formatting::HexFault::kWrongLength:
      // Shares the return below the switch, which also gives an error for a value outside the
      // enumerators.
      break;
  }
  return Fail(ErrWrongLength, text);
}

// The digits of a number: present, well formed, without a leading zero and
// at most `max_digits` long.
Result<std::string_view> NumberDigits(std::string_view text, std::size_t max_digits,
                                      const errors::Sentinel& range) {
  if (text.empty()) return std::unexpected(Error(ErrEmptyString));
  const formatting::HexFinding found = formatting::CheckHex(text, kNumberForm);
  // A missing prefix is reported before missing digits, so text without "0x" never gets
  // `ErrEmptyNumber`.
  if (found.fault == formatting::HexFault::kMissingPrefix) {
    return std::unexpected(Refusal(found, text));
  }
  if (found.digits.empty()) return std::unexpected(Error(ErrEmptyNumber));
  if (!found.ok()) return std::unexpected(Refusal(found, text));
  // A single "0" is the one number allowed to start with zero: "0x0" passes, "0x00" and "0x01" do
  // not.
  if (found.digits.size() > 1 && found.digits.front() == '0') {
    return std::unexpected(Fail(ErrLeadingZero, text));
  }
  // With leading zeros already refused, the digit count alone decides the range: 16 digits always
  // fit 64 bits, and 17 digits mean at least 2^64.
  if (found.digits.size() > max_digits) return std::unexpected(Fail(range, text));
  return found.digits;
}

int Nibble(char c) { return formatting::HexDigitValue(c, /*upper_case=*/false); }

}  // namespace

std::string Encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(2 + 2 * bytes.size());
  out += "0x";
  formatting::HexAppend(out, bytes);
  return out;
}

Result<std::vector<std::uint8_t>> Decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  const formatting::HexFinding found = formatting::DecodeHex(text, kBytesForm, out);
  // Empty text is tested apart from `ok()`, so it is refused whatever the decoder made of it.
  if (!found.ok() || text.empty()) return std::unexpected(Refusal(found, text));
  return out;
}

Error DecodeFixed(std::string_view text, std::span<std::uint8_t> out) {
  const formatting::HexFinding found = formatting::DecodeHex(text, kBytesForm, out);
  if (text.empty()) return ErrEmptyString;
  // For faults of length the message gives counts instead of an excerpt: 3 digits for a 20-byte
  // target read "3 digits, want 40".
  if (found.fault == formatting::HexFault::kOddLength ||
      found.fault == formatting::HexFault::kWrongLength) {
    return errors::Errorf("{}: {} digits, want {}", ErrWrongLength, found.digits.size(),
                          2 * out.size());
  }
  return Refusal(found, text);
}

// Fills the buffer from its end, lowest digit first. For 0x1a3 the digits 3, a, 1 land at indexes
// 15, 14 and 13, and the last n = 3 characters are appended in reading order.
std::string EncodeUint64(std::uint64_t value) {
  char buffer[kMaxUint64Digits];
  std::size_t n = 0;
  // The body runs once before the test, so zero still yields a digit and becomes "0x0".
  do {
    buffer[kMaxUint64Digits - 1 - n++] = kDigits[value & 0x0f];
    value >>= 4;
  } while (value != 0);
  std::string out = "0x";
  out.append(buffer + kMaxUint64Digits - n, n);
  return out;
}

Result<std::uint64_t> DecodeUint64(std::string_view text) {
  Result<std::string_view> digits = NumberDigits(text, kMaxUint64Digits, ErrUint64Range);
  if (!digits) return std::unexpected(digits.error());
  std::uint64_t value = 0;
  // Each digit shifts the value up by four bits; at most 16 digits arrive here, so no set bit is
  // shifted out.
  for (char c : *digits) value = value << 4 | static_cast<std::uint64_t>(Nibble(c));
  return value;
}

Result<std::string> EncodeBig(const CryptoPP::Integer& value) {
  if (value.IsNegative()) return std::unexpected(Error(ErrNegative));
  if (value.BitCount() > 256) return std::unexpected(Error(ErrBig256Range));
  // Zero has a bit count of 0 and would leave the loop below with no digit to write.
  if (value.IsZero()) return std::string("0x0");
  std::string out = "0x";
  // Rounds up to whole digits, so the first one written is never zero: 0x100 has 9 bits, and (9 +
  // 3) / 4 gives 3 digits.
  const std::size_t nibbles = (value.BitCount() + 3) / 4;
  out.reserve(2 + nibbles);
  for (std::size_t i = nibbles; i-- > 0;) {
    // `GetByte` counts from the least significant byte, and an even `i` is the low half of its
    // byte. For 0x100, i = 2 reads the low half of byte 1, then i = 1 and i = 0 read both halves
    // of byte 0.
    const auto byte = value.GetByte(i / 2);
    out += kDigits[i % 2 == 0 ? byte & 0x0f : byte >> 4];
  }
  return out;
}

Result<CryptoPP::Integer> DecodeBig(std::string_view text) {
  Result<std::string_view> digits = NumberDigits(text, kMaxBigDigits, ErrBig256Range);
  if (!digits) return std::unexpected(digits.error());
  // Big-endian bytes of the digits, a lone high digit in the first byte.
  std::uint8_t bytes[kMaxBigDigits / 2] = {};
  // Three digits such as "1a3" need 2 bytes, and `at` starts at 1, so they are stored as 01 a3;
  // with an even count `at` starts at 0.
  const std::size_t size = (digits->size() + 1) / 2;
  std::size_t at = 2 * size - digits->size();  // 1 when the first byte has one digit
  for (char c : *digits) {
    const auto n = static_cast<std::uint8_t>(Nibble(c));
    // An even position sets the high half of a byte; an odd one joins the low half to what is
    // there, which is zero for a lone first digit.
    bytes[at / 2] = static_cast<std::uint8_t>(at % 2 == 0 ? n << 4 : bytes[at / 2] | n);
    ++at;
  }
  return CryptoPP::Integer(bytes, size, CryptoPP::Integer::UNSIGNED, CryptoPP::BIG_ENDIAN_ORDER);
}

Result<std::optional<std::string>> JSONStringContent(std::string_view json) {
  Result<nlohmann::json> value = json::Parse(json);
  if (!value) return std::unexpected(value.error());
  if (value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::unexpected(Fail(ErrNonString, json));
  // The string is copied out because the parsed value ends with this function.
  return std::optional<std::string>(value->get<std::string>());
}

namespace {

// Reads the text into `target` with `decode`; the target changes only on success.
template <class T, class Decode>
Error ReadText(std::string_view text, T& target, Decode decode) {
  auto value = decode(text);
  if (!value) return value.error();
  target = std::move(*value);
  return {};
}

// A JSON `null` returns success before `target` is touched; a string goes on to `ReadText`.
template <class T, class Decode>
Error ReadJSON(std::string_view json, T& target, Decode decode) {
  Result<std::optional<std::string>> content = JSONStringContent(json);
  if (!content) return content.error();
  if (!content->has_value()) return {};
  return ReadText(**content, target, decode);
}

}  // namespace

Error Bytes::UnmarshalText(std::string_view text) {
  // The cast makes `T` the plain vector that `Decode` returns, so the result can be moved in.
  return ReadText(text, static_cast<std::vector<std::uint8_t>&>(*this), Decode);
}
Error Bytes::UnmarshalJSON(std::string_view json) {
  return ReadJSON(json, static_cast<std::vector<std::uint8_t>&>(*this), Decode);
}

Error Uint64::UnmarshalText(std::string_view text) { return ReadText(text, value, DecodeUint64); }
Error Uint64::UnmarshalJSON(std::string_view json) { return ReadJSON(json, value, DecodeUint64); }

Result<std::string> Big::MarshalJSON() const {
  Result<std::string> text = EncodeBig(value);
  if (!text) return text;
  // The text holds only "0x" and hexadecimal digits, so it needs no JSON escaping.
  return '"' + *text + '"';
}
Error Big::UnmarshalText(std::string_view text) { return ReadText(text, value, DecodeBig); }
Error Big::UnmarshalJSON(std::string_view json) { return ReadJSON(json, value, DecodeBig); }

}  // namespace tev::hexutil
