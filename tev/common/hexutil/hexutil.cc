#include "tev/common/hexutil/hexutil.h"

#include <nlohmann/json.hpp>

#include "tev/errors/errorf.h"
#include "tev/utils/formatting/address/excerpt.h"
#include "tev/utils/json/strict.h"

namespace tev::hexutil {
namespace {

constexpr char kDigits[] = "0123456789abcdef";
// Past 256 bits: more than 64 digits without leading zeros.
constexpr std::size_t kMaxBigDigits = 64;
constexpr std::size_t kMaxUint64Digits = 16;

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

Error Fail(const errors::Sentinel& sentinel, std::string_view text) {
  return errors::Errorf("{}: {}", sentinel, address::Excerpt(text));
}

// The digits after the prefix, or the refusal of an empty or unprefixed text.
Result<std::string_view> Digits(std::string_view text) {
  if (text.empty()) return std::unexpected(Error(ErrEmptyString));
  if (!text.starts_with("0x")) return std::unexpected(Fail(ErrMissingPrefix, text));
  return text.substr(2);
}

// Every digit a lower-case hexadecimal digit.
Error CheckDigits(std::string_view text, std::string_view digits) {
  for (char c : digits) {
    if (Nibble(c) >= 0) continue;
    return Fail(c >= 'A' && c <= 'F' ? ErrUpperCase : ErrSyntax, text);
  }
  return {};
}

// The digits of a number: present, well formed, without a leading zero and
// at most `max_digits` long.
Result<std::string_view> NumberDigits(std::string_view text, std::size_t max_digits,
                                      const errors::Sentinel& range) {
  Result<std::string_view> digits = Digits(text);
  if (!digits) return digits;
  if (digits->empty()) return std::unexpected(Error(ErrEmptyNumber));
  if (Error err = CheckDigits(text, *digits)) return std::unexpected(err);
  if (digits->size() > 1 && digits->front() == '0') {
    return std::unexpected(Fail(ErrLeadingZero, text));
  }
  if (digits->size() > max_digits) return std::unexpected(Fail(range, text));
  return digits;
}

}  // namespace

std::string Encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(2 + 2 * bytes.size());
  out += "0x";
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

Result<std::vector<std::uint8_t>> Decode(std::string_view text) {
  Result<std::string_view> digits = Digits(text);
  if (!digits) return std::unexpected(digits.error());
  if (Error err = CheckDigits(text, *digits)) return std::unexpected(err);
  if (digits->size() % 2 != 0) return std::unexpected(Fail(ErrOddLength, text));
  std::vector<std::uint8_t> out(digits->size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] =
        static_cast<std::uint8_t>(Nibble((*digits)[2 * i]) << 4 | Nibble((*digits)[2 * i + 1]));
  }
  return out;
}

Error DecodeFixed(std::string_view text, std::span<std::uint8_t> out) {
  Result<std::string_view> digits = Digits(text);
  if (!digits) return digits.error();
  if (Error err = CheckDigits(text, *digits)) return err;
  if (digits->size() != 2 * out.size()) {
    return errors::Errorf("{}: {} digits, want {}", ErrWrongLength, digits->size(), 2 * out.size());
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] =
        static_cast<std::uint8_t>(Nibble((*digits)[2 * i]) << 4 | Nibble((*digits)[2 * i + 1]));
  }
  return {};
}

std::string EncodeUint64(std::uint64_t value) {
  char buffer[kMaxUint64Digits];
  std::size_t n = 0;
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
  for (char c : *digits) value = value << 4 | static_cast<std::uint64_t>(Nibble(c));
  return value;
}

Result<std::string> EncodeBig(const CryptoPP::Integer& value) {
  if (value.IsNegative()) return std::unexpected(Error(ErrNegative));
  if (value.BitCount() > 256) return std::unexpected(Error(ErrBig256Range));
  if (value.IsZero()) return std::string("0x0");
  std::string out = "0x";
  const std::size_t nibbles = (value.BitCount() + 3) / 4;
  out.reserve(2 + nibbles);
  for (std::size_t i = nibbles; i-- > 0;) {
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
  const std::size_t size = (digits->size() + 1) / 2;
  std::size_t at = 2 * size - digits->size();  // 1 when the first byte has one digit
  for (char c : *digits) {
    const auto n = static_cast<std::uint8_t>(Nibble(c));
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

template <class T, class Decode>
Error ReadJSON(std::string_view json, T& target, Decode decode) {
  Result<std::optional<std::string>> content = JSONStringContent(json);
  if (!content) return content.error();
  if (!content->has_value()) return {};
  return ReadText(**content, target, decode);
}

}  // namespace

Error Bytes::UnmarshalText(std::string_view text) {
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
  return '"' + *text + '"';
}
Error Big::UnmarshalText(std::string_view text) { return ReadText(text, value, DecodeBig); }
Error Big::UnmarshalJSON(std::string_view json) { return ReadJSON(json, value, DecodeBig); }

}  // namespace tev::hexutil
