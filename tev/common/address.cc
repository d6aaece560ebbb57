#include "tev/common/address.h"

#include <algorithm>

#include <cryptopp/keccak.h>

#include "tev/common/hexutil/hexutil.h"
#include "tev/errors/errorf.h"
#include "tev/utils/formatting/address/excerpt.h"
#include "tev/utils/formatting/hex.h"

namespace tev::common {
namespace {

// The 40 lowercase digits of the address.
std::string LowerDigits(const Address& a) { return formatting::HexEncode(a); }

}  // namespace

std::string Address::Hex() const {
  std::string digits = LowerDigits(*this);
  // EIP-55: a letter digit is upper case when the matching nibble of the
  // Keccak-256 digest of the lowercase digits is 8 or more.
  std::array<std::uint8_t, 32> digest;
  CryptoPP::Keccak_256 hash;
  // The hash covers the 40 ASCII characters without the "0x"; adding the prefix or hashing the raw
  // bytes would give other cases.
  hash.Update(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size());
  hash.Final(digest.data());
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Digit i pairs with nibble i of the digest, high half first: digit 5 takes the low half of
    // digest[2]. Only the first 20 of the 32 digest bytes are used.
    const std::uint8_t nibble = (i % 2 == 0) ? digest[i / 2] >> 4 : digest[i / 2] & 0x0f;
    // Decimal digits sort below 'a' in ASCII and so stay as they are.
    if (digits[i] >= 'a' && nibble >= 8) digits[i] = static_cast<char>(digits[i] - 'a' + 'A');
  }
  return "0x" + digits;
}

std::string Address::String() const { return Hex(); }

std::string Address::MarshalText() const { return "0x" + LowerDigits(*this); }

std::string Address::MarshalJSON() const { return '"' + MarshalText() + '"'; }

Error Address::UnmarshalText(std::string_view text) {
  Result<Address> parsed = ParseAddress(text);
  if (!parsed) return parsed.error();
  *this = *parsed;
  return {};
}

Error Address::UnmarshalJSON(std::string_view json) {
  Result<std::optional<std::string>> content = hexutil::JSONStringContent(json);
  if (!content) return content.error();
  if (!content->has_value()) return {};
  return UnmarshalText(**content);
}

Result<Address> ParseAddress(std::string_view text) {
  if (!text.starts_with("0x")) {
    return std::unexpected(
        errors::Errorf("{}: {}", hexutil::ErrMissingPrefix, address::Excerpt(text)));
  }
  const std::string_view digits = text.substr(2);
  if (digits.size() != 2 * AddressLength) {
    // The length in bytes: what follows the prefix need not be digits, nor
    // one byte per character.
    return std::unexpected(
        errors::Errorf("{}: got {} bytes after 0x", ErrAddressLength, digits.size()));
  }
  Address out{};
  if (!formatting::DecodeHex(digits, formatting::kBareHex, out).ok()) {
    return std::unexpected(errors::Errorf("{}: {}", hexutil::ErrSyntax, address::Excerpt(text)));
  }
  // Digits of one case are taken as written; mixed case must be the checksum.
  const bool lower = std::ranges::any_of(digits, [](char c) { return c >= 'a' && c <= 'f'; });
  const bool upper = std::ranges::any_of(digits, [](char c) { return c >= 'A' && c <= 'F'; });
  if (lower && upper && out.Hex().substr(2) != digits) {
    return std::unexpected(
        errors::Errorf("{}: {}, want {}", ErrAddressChecksum, address::Excerpt(text), out.Hex()));
  }
  return out;
}

}  // namespace tev::common
