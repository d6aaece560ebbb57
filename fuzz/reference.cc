/*
 * Turns secrets, hashes and signatures into plain byte arrays that an oracle can compare. Derived
 * and recovered keys leave through the same compressed serialisation, so equal points give equal
 * bytes. A secret or signature that libsecp256k1 refuses becomes an empty optional, and its calls
 * share one context.
 */
#include "fuzz/reference.h"

#include <cstddef>

#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

namespace tev::fuzz {
namespace {

// Created on the first call and kept until the process ends, so no caller frees it.
const secp256k1_context* Ctx() {
  static secp256k1_context* const ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  return ctx;
}

Bytes33 Compressed(const secp256k1_pubkey& key) {
  Bytes33 out{};
  // Read and written by the library: it needs the buffer size, 33, on entry.
  std::size_t len = out.size();
  secp256k1_ec_pubkey_serialize(Ctx(), out.data(), &len, &key, SECP256K1_EC_COMPRESSED);
  return out;
}

}  // namespace

Bytes32 RefSha256(std::span<const std::uint8_t> data) {
  Bytes32 out{};
  CryptoPP::SHA256().CalculateDigest(out.data(), data.data(), data.size());
  return out;
}

Bytes20 RefAddress(std::span<const std::uint8_t, 33> compressed) {
  const Bytes32 sha = RefSha256(compressed);
  Bytes20 out{};
  CryptoPP::RIPEMD160().CalculateDigest(out.data(), sha.data(), sha.size());
  return out;
}

std::optional<Bytes33> RefPublicKey(std::span<const std::uint8_t, 32> secret) {
  secp256k1_pubkey key;
  if (secp256k1_ec_pubkey_create(Ctx(), &key, secret.data()) != 1) return std::nullopt;
  return Compressed(key);
}

std::optional<Bytes65> RefSign(std::span<const std::uint8_t, 32> secret,
                               std::span<const std::uint8_t, 32> hash) {
  secp256k1_ecdsa_recoverable_signature sig;
  // The null nonce function selects the default RFC 6979 nonces, so equal inputs give equal
  // signatures.
  if (secp256k1_ecdsa_sign_recoverable(Ctx(), &sig, hash.data(), secret.data(), nullptr, nullptr) !=
      1) {
    return std::nullopt;
  }
  Bytes65 out{};
  int recid = 0;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(Ctx(), out.data(), &recid, &sig);
  out[64] = static_cast<std::uint8_t>(recid);
  return out;
}

std::optional<Bytes33> RefRecover(std::span<const std::uint8_t, 32> hash,
                                  std::span<const std::uint8_t, 65> sig) {
  if (sig[64] > 3) return std::nullopt;  // the library would call its abort callback
  secp256k1_ecdsa_recoverable_signature parsed;
  // Refuses r or s at or above the group order; a zero passes here and fails in the recovery
  // below.
  if (secp256k1_ecdsa_recoverable_signature_parse_compact(Ctx(), &parsed, sig.data(), sig[64]) !=
      1) {
    return std::nullopt;
  }
  secp256k1_pubkey key;
  if (secp256k1_ecdsa_recover(Ctx(), &key, &parsed, hash.data()) != 1) return std::nullopt;
  return Compressed(key);
}

}  // namespace tev::fuzz
