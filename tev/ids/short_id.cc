/*
 * Converts 20-byte identifiers to and from CB58 text, with or without a prefix. `UnmarshalJSON`
 * and `ShortFromString` both refuse overlong text before decoding and both end in `ToShortID`,
 * which checks the length. The prefixed functions are also what `NodeID` builds its text form on.
 */
#include "tev/ids/short_id.h"

#include <algorithm>

#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/errors/errorf.h"
#include "tev/ids/hex.h"
#include "tev/ids/unmarshal.h"
#include "tev/utils/json/strict.h"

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
  // Both quotes are known to be present, so size - 2 cannot wrap; `""` gives an empty inner text.
  if (auto overlong = internal::CheckOverlong(bytes.substr(1, bytes.size() - 2), ShortIDLen)) {
    // A text that is not base58 keeps the target and gets the same leading words as a failure of
    // the decoder; a length failure zeroes the target and is returned as it is.
    if (!overlong->is_length) {
      return errors::Errorf("couldn't decode ID to bytes: {}", overlong->err);
    }
    *this = ShortEmpty;
    return overlong->err;
  }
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
  // Checked again here because this function is also reached directly and through
  // `ShortFromPrefixedString`, without `UnmarshalJSON` in front.
  if (auto overlong = internal::CheckOverlong(text, ShortIDLen)) {
    return std::unexpected(std::move(overlong->err));
  }
  auto bytes = cb58::Decode(text);
  if (!bytes) return std::unexpected(bytes.error());
  return ToShortID(*bytes);
}

Result<ShortID> ShortFromPrefixedString(std::string_view text, std::string_view prefix) {
  // The match is exact and case-sensitive; an empty prefix matches any text, which is then parsed
  // whole.
  if (!text.starts_with(prefix)) {
    // The excerpt bounds the message, so a text of millions of characters is not copied into it.
    return std::unexpected(
        errors::New(fmt::format("ID: {} is missing the prefix: {}", json::Excerpt(text), prefix)));
  }
  return ShortFromString(text.substr(prefix.size()));
}

}  // namespace tev::ids
