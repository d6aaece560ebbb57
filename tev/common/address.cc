#include "tev/common/address.h"

#include <cryptopp/keccak.h>

#include "tev/common/hexutil/hexutil.h"
#include "tev/errors/errorf.h"
#include "tev/utils/formatting/address/excerpt.h"

namespace tev::common {
namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";

// The 40 lowercase digits of the address.
std::string LowerDigits(const Address& a) {
  std::string out;
  out.reserve(2 * AddressLength);
  for (const std::uint8_t b : a) {
    out += kLowerDigits[b >> 4];
    out += kLowerDigits[b & 0x0f];
  }
  return out;
}

}  // namespace

std::string Address::Hex() const {
  std::string digits = LowerDigits(*this);
  // EIP-55: a letter digit is upper case when the matching nibble of the
  // Keccak-256 digest of the lowercase digits is 8 or more.
  std::array<std::uint8_t, 32> digest;
  CryptoPP::Keccak_256 hash;
  hash.Update(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size());
  hash.Final(digest.data());
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const std::uint8_t nibble = (i % 2 == 0) ? digest[i / 2] >> 4 : digest[i / 2] & 0x0f;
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
  bool lower = false;
  bool upper = false;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    int nibble = -1;
    if (c >= '0' && c <= '9') {
      nibble = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      nibble = c - 'a' + 10;
      lower = true;
    } else if (c >= 'A' && c <= 'F') {
      nibble = c - 'A' + 10;
      upper = true;
    } else {
      return std::unexpected(errors::Errorf("{}: {}", hexutil::ErrSyntax, address::Excerpt(text)));
    }
    out[i / 2] = static_cast<std::uint8_t>(i % 2 == 0 ? nibble << 4 : out[i / 2] | nibble);
  }
  if (lower && upper && out.Hex().substr(2) != digits) {
    return std::unexpected(
        errors::Errorf("{}: {}, want {}", ErrAddressChecksum, address::Excerpt(text), out.Hex()));
  }
  return out;
}

}  // namespace tev::common
