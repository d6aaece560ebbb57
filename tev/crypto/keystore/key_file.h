// SPDX-License-Identifier: MIT
// Key files: one secp256k1 private key at rest, sealed under a passphrase.
//
// The format "tevfx-key-file", version 1 (docs/key-file.md), is one JSON
// document. In the clear it holds the format name and version, the
// key-derivation function (Argon2id) with its parameters and salt, the
// cipher (XChaCha20-Poly1305) with its nonce, the compressed public key and
// the native address; the 32-byte secret is sealed with the key derived from
// the passphrase, the clear members being the cipher's associated data, so a
// change to any of them fails the opening as a wrong passphrase does. The
// plain files written before ("PrivateKey-" and CB58, blanks and line breaks
// around it) are read as well, and can be sealed.
//
// Reading is strict and bounded: at most `kMaxKeyFileBytes`, one JSON value,
// exactly the members of the format, each in the one form the writer gives
// (the document must be byte for byte what `Seal` writes for its values),
// and parameters outside `kMinParams`..`kMaxParams` are refused while the
// document is read, before any derivation, so no file makes a reader
// allocate or work beyond those bounds. Each refusal is its own error value:
// `ErrUnknownVersion`, `ErrMalformedKeyFile`, `ErrParamsOutOfBounds`,
// `ErrKeyFileTooLarge`, `ErrWrongPassphrase` (the passphrase is wrong or the
// file was changed: the cipher cannot tell these apart) and `ErrKeyMismatch`
// (the clear public key is not that of the sealed secret). Functions are safe
// from any thread; a `KeyFile` is used by one thread at a time.
//
// The derived key and the decrypted secret live in locked memory
// (locked.h) and are wiped; after parsing, deriving and opening, the stack
// and registers that held copies are scrubbed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tev/crypto/keystore/locked.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/crypto/secp256k1/public_key.h"
#include "tev/errors/error.h"
#include "tev/ids/short_id.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::keystore {

inline constexpr std::string_view kFormatName = "tevfx-key-file";
inline constexpr std::uint64_t kFormatVersion = 1;

// The most bytes a key file of either form may have.
inline constexpr std::size_t kMaxKeyFileBytes = 4096;

inline constexpr std::size_t kSaltLen = 16;
inline constexpr std::size_t kNonceLen = 24;
// The 32-byte secret and the cipher's 16-byte tag.
inline constexpr std::size_t kSealedLen = 48;

// Argon2id's cost: passes over the memory and the memory in KiB (one lane).
struct KDFParams {
  std::uint32_t iterations = 0;
  std::uint32_t memory_kib = 0;
  bool operator==(const KDFParams&) const = default;
};

// What `Seal` uses unless told otherwise: one derivation takes about 0.4 s
// on the development machine (bench/key_file_bench.cc measures it).
inline constexpr KDFParams kInteractiveParams{.iterations = 4, .memory_kib = 128 * 1024};
// The cheapest parameters Argon2id allows, and the dearest a reader accepts.
inline constexpr KDFParams kMinParams{.iterations = 1, .memory_kib = 8};
inline constexpr KDFParams kMaxParams{.iterations = 10, .memory_kib = 1024 * 1024};

inline constinit const errors::Sentinel ErrWrongPassphrase{"wrong passphrase or damaged file"};
inline constinit const errors::Sentinel ErrUnknownVersion{"unknown key file version"};
inline constinit const errors::Sentinel ErrMalformedKeyFile{"malformed key file"};
inline constinit const errors::Sentinel ErrParamsOutOfBounds{
    "key-derivation parameters out of bounds"};
inline constinit const errors::Sentinel ErrKeyFileTooLarge{"key file larger than 4096 bytes"};
inline constinit const errors::Sentinel ErrKeyMismatch{
    "the key file's public key does not belong to its secret key"};
inline constinit const errors::Sentinel ErrEmptyPassphrase{"empty passphrase"};
inline constinit const errors::Sentinel ErrNoKey{"holds no key"};
inline constinit const errors::Sentinel ErrDerivationFailed{
    "key derivation failed (not enough memory)"};

// A key file read into memory: its clear members, and either the sealed
// secret or, for a plain file, the key itself.
class KeyFile {
 public:
  // Reads a key file's content (either form). A plain file's text goes to
  // `PrivateKey::UnmarshalText`, whose error is returned as it is; "null"
  // gives `ErrNoKey`.
  static Result<KeyFile> Parse(std::string_view content);

  bool Encrypted() const { return !plain_.has_value(); }
  const secp256k1::PublicKey& PublicKey() const { return public_key_; }
  ids::ShortID Address() const { return public_key_.Address(); }
  // The derivation parameters (encrypted files; zero for a plain one).
  const KDFParams& Params() const { return params_; }

  // The private key: derived from `passphrase` and opened for an encrypted
  // file (the passphrase's bytes as given, no normalisation), the key itself
  // for a plain one (the passphrase is not used).
  Result<secp256k1::PrivateKey> Unlock(std::string_view passphrase) const;

 private:
  KeyFile() = default;

  KDFParams params_;
  std::array<std::uint8_t, kSaltLen> salt_{};
  std::array<std::uint8_t, kNonceLen> nonce_{};
  std::array<std::uint8_t, kSealedLen> sealed_{};
  secp256k1::PublicKey public_key_;
  std::optional<secp256k1::PrivateKey> plain_;
};

// A new encrypted key file's content for `key` under `passphrase`, with a
// fresh random salt and nonce. Refuses an empty passphrase, a key without a
// scalar and parameters outside the bounds.
Result<std::string> Seal(const secp256k1::PrivateKey& key, std::string_view passphrase,
                         const KDFParams& params = kInteractiveParams);

// `Seal` with a given salt and nonce: for known-answer tests only (a nonce
// must never be used twice with one derived key).
Result<std::string> SealWith(const secp256k1::PrivateKey& key, std::string_view passphrase,
                             const KDFParams& params, std::span<const std::uint8_t, kSaltLen> salt,
                             std::span<const std::uint8_t, kNonceLen> nonce);

// The 32-byte key Argon2id derives from `passphrase` and `salt` under
// `params`, in locked memory. Refuses parameters outside the bounds.
Result<SecretBuffer> DeriveKey(std::string_view passphrase,
                               std::span<const std::uint8_t, kSaltLen> salt,
                               const KDFParams& params);

}  // namespace tev::keystore
#pragma GCC visibility pop
