// Helpers shared by this package's unit tests: hexadecimal fixtures and a
// signature made straight through libsecp256k1, independent of the code under
// test.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <cryptopp/integer.h>
#include <secp256k1_recovery.h>

#include "tev/crypto/secp256k1/context.h"
#include "tev/utils/formatting/hex.h"

namespace tev::secp256k1::testing {

// The bytes of a fixture's hex digits (either case); a malformed fixture
// gives no bytes, which every test using it then fails on.
inline std::vector<std::uint8_t> FromHex(std::string_view hex) {
  return formatting::HexDecode(hex).value_or(std::vector<std::uint8_t>());
}

inline std::string ToHex(std::span<const std::uint8_t> bytes) {
  return formatting::HexEncode(bytes);
}

// For lengths known only at run time: 20 bytes into N = 32 leave 12 trailing zeros, and a longer
// input is cut to its first N bytes.
template <std::size_t N>
std::array<std::uint8_t, N> ToArray(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

// The span's length is part of its type here, so the copy fills the whole array and `out` needs no
// initialiser.
template <std::size_t N>
std::array<std::uint8_t, N> ToArray(std::span<const std::uint8_t, N> bytes) {
  std::array<std::uint8_t, N> out;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// Big-endian and padded on the left: 1 becomes 31 zero bytes and then 0x01. A value over 256 bits
// keeps only its low 32 bytes.
inline std::array<std::uint8_t, 32> IntegerBytes(const CryptoPP::Integer& v) {
  std::array<std::uint8_t, 32> out{};
  v.Encode(out.data(), out.size());
  return out;
}

// A 65-byte recoverable signature of `hash` by `seckey`, made directly with
// the library.
inline std::array<std::uint8_t, 65> LibrarySign(std::span<const std::uint8_t, 32> hash,
                                                std::span<const std::uint8_t, 32> seckey) {
  secp256k1_ecdsa_recoverable_signature sig;
  std::array<std::uint8_t, 65> out{};
  int recid = 0;
  // A null nonce function selects the library's deterministic default, so equal inputs give equal
  // signatures. A secret key that is zero or not below the group order fails and leaves `out` all
  // zero.
  if (secp256k1_ecdsa_sign_recoverable(Context(), &sig, hash.data(), seckey.data(), nullptr,
                                       nullptr) == 1) {
    // Fills bytes 0 to 63 with r and s; the recovery id, 0 to 3, then takes byte 64.
    secp256k1_ecdsa_recoverable_signature_serialize_compact(Context(), out.data(), &recid, &sig);
    out[64] = static_cast<std::uint8_t>(recid);
  }
  return out;
}

// The library's uncompressed public key of `seckey`.
inline std::array<std::uint8_t, 65> LibraryPubkey(std::span<const std::uint8_t, 32> seckey) {
  secp256k1_pubkey key;
  std::array<std::uint8_t, 65> out{};
  if (secp256k1_ec_pubkey_create(Context(), &key, seckey.data()) == 1) {
    // In and out: the serialiser reads the buffer's capacity from `len` before it writes the
    // length used.
    std::size_t len = out.size();
    secp256k1_ec_pubkey_serialize(Context(), out.data(), &len, &key, SECP256K1_EC_UNCOMPRESSED);
  }
  return out;
}

}  // namespace tev::secp256k1::testing
