/*
 * Turns 32-byte identifiers into text and back and derives new ones by hashing. Reading goes
 * through fixed gates: null, quotes, length of the text, CB58 decoding, and last the conversion in
 * `ToID`. The text, JSON and hex forms are all computed from the bytes on each call.
 */
#include "tev/ids/id.h"

#include <algorithm>

#include <cryptopp/sha.h>

#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/errors/errorf.h"
#include "tev/ids/hex.h"
#include "tev/ids/unmarshal.h"

namespace tev::ids {

std::string ID::String() const {
  // CB58 cannot fail for 32 bytes.
  return cb58::Encode(*this).value_or(std::string());
}

bool ID::IsZero() const { return *this == Empty; }

ID ID::Prefix(std::span<const std::uint64_t> prefixes) const {
  CryptoPP::SHA256 sha;
  for (std::uint64_t p : prefixes) {
    std::array<CryptoPP::byte, 8> be;
    for (std::size_t i = 0; i < be.size(); ++i) {
      // Most significant byte first: for p = 258, i = 6 shifts by 8 and gives 1, i = 7 shifts by 0
      // and gives 2, and the rest are 0.
      be[i] = static_cast<CryptoPP::byte>(p >> (56 - 8 * i));
    }
    sha.Update(be.data(), be.size());
  }
  // With no prefixes only this update runs, so the result is the SHA-256 of the ID, not the ID
  // itself.
  sha.Update(data(), size());
  ID out;
  sha.Final(out.data());
  return out;
}

ID ID::Prefix(std::initializer_list<std::uint64_t> prefixes) const {
  return Prefix(std::span<const std::uint64_t>(prefixes.begin(), prefixes.size()));
}

std::vector<std::uint8_t> ID::Bytes() const { return {begin(), end()}; }

int ID::Compare(const ID& other) const { return internal::CompareBytes(*this, other); }

std::string ID::Hex() const { return internal::LowerHex(*this); }

Result<std::string> ID::MarshalJSON() const { return '"' + String() + '"'; }

std::string ID::MarshalText() const { return String(); }

Error ID::UnmarshalJSON(std::string_view bytes) {
  if (internal::IsJSONNull(bytes)) return {};
  if (!internal::IsQuoted(bytes)) return errMissingQuotes;
  if (auto overlong = internal::CheckOverlong(bytes.substr(1, bytes.size() - 2), IDLen)) {
    if (!overlong->is_length) {
      return errors::Errorf("couldn't decode ID to bytes: {}", overlong->err);
    }
    *this = Empty;
    return overlong->err;
  }
  auto decoded = internal::DecodeQuotedCB58(bytes);
  if (!decoded) return decoded.error();
  // A wrong length is found only here, after decoding, so this path overwrites the target while
  // the decode failure above leaves it alone.
  Result<ID> id = ToID(*decoded);
  *this = id.value_or(Empty);
  return id ? Error() : id.error();
}

Error ID::UnmarshalText(std::string_view bytes) { return UnmarshalJSON(bytes); }

Result<ID> ToID(std::span<const std::uint8_t> bytes) {
  auto hash = hashing::ToHash256(bytes);
  if (!hash) return std::unexpected(hash.error());
  return ID(*hash);
}

}  // namespace tev::ids
