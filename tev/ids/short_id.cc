#include "tev/ids/short_id.h"

#include <algorithm>

#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/ids/hex.h"

namespace tev::ids {

std::string ShortID::String() const {
  // CB58 cannot fail for 20 bytes.
  return cb58::Encode(*this).value_or(std::string());
}

std::string ShortID::PrefixedString(std::string_view prefix) const {
  std::string out(prefix);
  out += String();
  return out;
}

std::vector<std::uint8_t> ShortID::Bytes() const { return {begin(), end()}; }

int ShortID::Compare(const ShortID& other) const { return internal::CompareBytes(*this, other); }

std::string ShortID::Hex() const { return internal::LowerHex(*this); }

Result<std::string> ShortID::MarshalJSON() const { return '"' + String() + '"'; }

std::string ShortID::MarshalText() const { return String(); }

Error ShortID::UnmarshalJSON(std::string_view bytes) {
  if (internal::IsJSONNull(bytes)) return {};
  if (!internal::IsQuoted(bytes)) return errMissingQuotes;
  auto decoded = internal::DecodeQuotedCB58(bytes);
  if (!decoded) return decoded.error();
  Result<ShortID> id = ToShortID(*decoded);
  *this = id.value_or(ShortEmpty);
  return id ? Error() : id.error();
}

Error ShortID::UnmarshalText(std::string_view bytes) { return UnmarshalJSON(bytes); }

Result<ShortID> ToShortID(std::span<const std::uint8_t> bytes) {
  auto hash = hashing::ToHash160(bytes);
  if (!hash) return std::unexpected(hash.error());
  return ShortID(*hash);
}

Result<ShortID> ShortFromString(std::string_view text) {
  auto bytes = cb58::Decode(text);
  if (!bytes) return std::unexpected(bytes.error());
  return ToShortID(*bytes);
}

Result<ShortID> ShortFromPrefixedString(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) {
    return std::unexpected(
        errors::New(fmt::format("ID: {} is missing the prefix: {}", text, prefix)));
  }
  return ShortFromString(text.substr(prefix.size()));
}

}  // namespace tev::ids
