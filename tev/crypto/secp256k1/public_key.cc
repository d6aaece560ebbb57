/*
 * Builds public keys from encodings of a curve point and derives their address and text. Both
 * factories fill the compressed form and coordinates, hash the compressed bytes into the address,
 * and set the point flag last, so a failure returns an error and no half-made key.
 */
#include "tev/crypto/secp256k1/public_key.h"

#include <algorithm>

#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/context.h"
#include "tev/crypto/secp256k1/curve.h"
#include "tev/crypto/secp256k1/ext.h"

namespace tev::secp256k1 {

Result<PublicKey> PublicKey::FromUncompressed(std::span<const std::uint8_t, 65> uncompressed) {
  PublicKey key;
  if (uncompressed[0] != 0x04 ||
      secp256k1_ext_reencode_pubkey(Context(), key.bytes_, uncompressed) == 0) {
    return std::unexpected(errors::New("invalid recovered public key format"));
  }
  std::ranges::copy(uncompressed.subspan<1>(), key.xy_.begin());
  key.address_ = ids::ShortID{hashing::PubkeyBytesToAddressArray(key.bytes_)};
  key.has_point_ = true;
  return key;
}

ids::ShortID PublicKey::Address() const {
  // An empty key never had its address derived, so the hash of its 33 zero bytes is computed on
  // each call.
  if (!has_point_) return ids::ShortID{hashing::PubkeyBytesToAddressArray(bytes_)};
  return address_;
}

Result<PublicKey> PublicKey::FromRecovered(std::span<const std::uint8_t, 65> uncompressed,
                                           std::span<const std::uint8_t, PublicKeyLen> compressed) {
  // Only the leading bytes are checked here; the caller must pass two encodings of the same point.
  if (uncompressed[0] != 0x04 || (compressed[0] != 0x02 && compressed[0] != 0x03)) {
    return std::unexpected(errors::New("invalid recovered public key format"));
  }
  PublicKey key;
  std::ranges::copy(compressed, key.bytes_.begin());
  std::ranges::copy(uncompressed.subspan<1>(), key.xy_.begin());
  key.address_ = ids::ShortID{hashing::PubkeyBytesToAddressArray(key.bytes_)};
  key.has_point_ = true;
  return key;
}

ECDSAPublicKey PublicKey::ToECDSA() const {
  // X is the first 32 bytes and Y starts at offset 32.
  return ECDSAPublicKey{.Curve = &theCurve(),
                        .X = CryptoPP::Integer(xy_.data(), 32),
                        .Y = CryptoPP::Integer(xy_.data() + 32, 32)};
}

std::string PublicKey::String() const {
  if (!has_point_) return "null";
  // CB58 cannot fail for 33 bytes.
  return cb58::Encode(bytes_).value_or(std::string());
}

}  // namespace tev::secp256k1
