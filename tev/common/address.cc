#include "tev/common/address.h"

#include <cryptopp/keccak.h>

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

}  // namespace tev::common
