/*
 * Feeds the parts one after another into Crypto++'s Keccak-256, so callers need not join them in a
 * buffer first.
 */
#include "tev/crypto/secp256k1/keccak.h"

#include <cryptopp/keccak.h>

namespace tev::secp256k1 {

std::array<std::uint8_t, 32> Keccak256(std::initializer_list<std::span<const std::uint8_t>> parts) {
  CryptoPP::Keccak_256 hash;
  for (const auto part : parts) hash.Update(part.data(), part.size());
  std::array<std::uint8_t, 32> digest;
  hash.Final(digest.data());
  return digest;
}

}  // namespace tev::secp256k1
