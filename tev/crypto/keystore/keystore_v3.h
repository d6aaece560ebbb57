// SPDX-License-Identifier: MIT
// The version-3 encrypted keystore: the JSON document that wallets of
// Ethereum-style chains exchange a secp256k1 private key in
// (docs/keystore-v3.md).
//
// A document holds the 32-byte secret encrypted with AES-128-CTR under the
// first 16 bytes of a key derived from the password by scrypt or by
// PBKDF2-HMAC-SHA256; the MAC, Keccak-256 of the derived key's second 16
// bytes and the ciphertext, tells a wrong password (or a changed file) from
// the right one. The secret is the same scalar as a `PrivateKey`'s, so a key
// moves between a key file and a keystore unchanged.
//
// Reading is strict and bounded: at most `kMaxKeystoreV3Bytes`, one JSON
// value, each object with exactly its members (the optional "address"
// aside) and none twice, version 3 only, and every derivation parameter
// checked against `kMaxScryptMemoryBytes`, `kMaxScryptWork` and
// `kMaxPBKDF2Iterations` while the document is read, before anything is
// derived: a file asking for more is refused at once
// (`ErrKeystoreCostTooHigh`). `Decrypt` derives into locked memory, checks
// the MAC before it decrypts anything (`ErrWrongPassword`) and checks the
// "address" member, when there is one, against the key. Every refusal is
// its own error value. Functions are safe from any thread; the stack and
// registers that held copies of a secret are scrubbed after use. The
// writer refuses an empty password (`ErrEmptyPassphrase`) and a key without
// a scalar (`ErrNoKey`); a derivation without memory fails with
// `ErrDerivationFailed`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tev/crypto/keystore/key_file.h"  // ErrEmptyPassphrase, ErrNoKey, ErrDerivationFailed
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::keystore {

inline constexpr std::uint64_t kKeystoreV3Version = 3;
// The most bytes a keystore document may have.
inline constexpr std::size_t kMaxKeystoreV3Bytes = 8192;

// The dearest derivations a reader accepts: scrypt's memory (128 * r * n
// bytes) and its work (n * r * p, in units of 128-byte block mixes), and
// PBKDF2's iteration count. Common wallets write n = 2^18, r = 8, p = 1
// (256 MiB) or PBKDF2 with 262144 iterations.
inline constexpr std::uint64_t kMaxScryptMemoryBytes = std::uint64_t{1} << 30;  // 1 GiB
inline constexpr std::uint64_t kMaxScryptWork = std::uint64_t{1} << 24;
inline constexpr std::uint64_t kMaxPBKDF2Iterations = std::uint64_t{1} << 23;
// Salts from 16 to 64 bytes are accepted.
inline constexpr std::size_t kMinKeystoreSaltLen = 16;
inline constexpr std::size_t kMaxKeystoreSaltLen = 64;

inline constinit const errors::Sentinel ErrMalformedKeystore{"malformed keystore"};
inline constinit const errors::Sentinel ErrUnknownKeystoreVersion{"unknown keystore version"};
inline constinit const errors::Sentinel ErrUnsupportedKeystore{
    "unsupported keystore cipher or key-derivation function"};
inline constinit const errors::Sentinel ErrKeystoreCostTooHigh{
    "keystore key-derivation cost above the accepted bound"};
inline constinit const errors::Sentinel ErrKeystoreTooLarge{"keystore larger than 8192 bytes"};
inline constinit const errors::Sentinel ErrWrongPassword{"wrong password or damaged keystore"};
inline constinit const errors::Sentinel ErrKeystoreAddressMismatch{
    "the keystore's address does not belong to its key"};

enum class KeystoreKDF : std::uint8_t { kScrypt, kPBKDF2 };

// scrypt's n (a power of two, at least 2), r and p; PBKDF2's iteration count c.
struct KeystoreParams {
  KeystoreKDF kdf = KeystoreKDF::kScrypt;
  std::uint64_t n = 0;
  std::uint64_t r = 0;
  std::uint64_t p = 0;
  std::uint64_t c = 0;
  bool operator==(const KeystoreParams&) const = default;
};

// What `EncryptKeystore` uses unless told otherwise: scrypt, 256 MiB.
inline constexpr KeystoreParams kKeystoreScryptStandard{
    .kdf = KeystoreKDF::kScrypt, .n = std::uint64_t{1} << 18, .r = 8, .p = 1, .c = 0};

// No error when `params` are well formed and within the bounds above; else
// `ErrMalformedKeystore` or `ErrKeystoreCostTooHigh`.
[[nodiscard]] Error CheckKeystoreParams(const KeystoreParams& params);

// A keystore document read and checked, nothing derived yet.
class KeystoreV3 {
 public:
  static Result<KeystoreV3> Parse(std::string_view content);

  const KeystoreParams& Params() const { return params_; }
  const std::string& ID() const { return id_; }
  // The 20-byte address the document names, if it names one.
  const std::optional<std::array<std::uint8_t, 20>>& Address() const { return address_; }

  // The private key, when `password` (its bytes as given) is right.
  Result<secp256k1::PrivateKey> Decrypt(std::string_view password) const;

 private:
  KeystoreV3() = default;

  KeystoreParams params_;
  std::vector<std::uint8_t> salt_;
  std::array<std::uint8_t, 16> iv_{};
  std::array<std::uint8_t, 32> ciphertext_{};
  std::array<std::uint8_t, 32> mac_{};
  std::string id_;
  std::optional<std::array<std::uint8_t, 20>> address_;
};

// A new keystore document for `key` under `password`, with a fresh random
// salt (32 bytes), IV and id (a random UUID), naming the key's address.
// Refuses an empty password, a key without a scalar and parameters that
// `CheckKeystoreParams` refuses.
Result<std::string> EncryptKeystore(const secp256k1::PrivateKey& key, std::string_view password,
                                    const KeystoreParams& params = kKeystoreScryptStandard);

}  // namespace tev::keystore
#pragma GCC visibility pop
