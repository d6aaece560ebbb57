/*
 * Derives an address from a public key held as big integers or as coordinate bytes; both reduce to
 * the same 64 bytes and share one hashing step.
 */
#include "tev/crypto/secp256k1/eth_address.h"

#include <algorithm>
#include <array>

#include "tev/crypto/secp256k1/curve.h"
#include "tev/crypto/secp256k1/keccak.h"

namespace tev::secp256k1 {
namespace {

common::Address FromCoordinates(std::span<const std::uint8_t, 64> xy) {
  const auto digest = Keccak256({xy});
  common::Address out;
  std::copy(digest.end() - common::AddressLength, digest.end(), out.begin());
  return out;
}

}  // namespace

common::Address PubkeyToAddress(const ECDSAPublicKey& point) {
  std::array<std::uint8_t, 64> xy{};
  // Left-padding keeps a short coordinate in its fixed 32-byte place, which the digest depends on.
  readBits(point.X, std::span(xy).first<32>());
  readBits(point.Y, std::span(xy).last<32>());
  return FromCoordinates(xy);
}

common::Address PubkeyToAddress(const PublicKey& key) { return FromCoordinates(key.Coordinates()); }

}  // namespace tev::secp256k1
