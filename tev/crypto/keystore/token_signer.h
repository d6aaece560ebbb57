// SPDX-License-Identifier: MIT
// TokenSigner: a secp256k1 key held in a hardware token or module, reached
// through its PKCS#11 module; the secret never leaves the token.
//
// `Open` loads the module named by its path (dlopen), finds the token by
// its label, logs in with the user PIN and finds the key pair by its label:
// a secp256k1 EC private key (`CKA_EC_PARAMS` the curve's OID) and the
// public key of the same label, whose `CKA_EC_POINT` gives the public key.
// `SignHash` has the token sign the 32-byte hash with `CKM_ECDSA` (r || s),
// normalises s to the low half of the order and finds the recovery id by
// recovering each candidate against the token's public key, so the result
// is the same 65-byte recoverable signature a `PrivateKey` gives (r and s
// differ: the token picks its own nonce).
//
// A key reference is given as the module path and the two labels, or as a
// `pkcs11:` URI (`ParseTokenURI`): "pkcs11:token=L;object=K" with the
// module in the query, "?module-path=/usr/lib/.../module.so"; percent
// escapes are read, and a PIN in the URI ("pin-value") is refused: a PIN
// is asked on a terminal or read from a file, never written in an argument.
//
// Errors: `ErrTokenModule` (the module cannot be loaded or is not PKCS#11),
// `ErrTokenNotFound`, `ErrTokenKeyNotFound` (none, or more than one),
// `ErrTokenKeyNotSecp256k1`, `ErrWrongPIN`, `ErrPINLocked`, `ErrTokenFailed`
// (any other return value of the module, named in the text). The PIN is
// held in locked memory only while logging in. A `TokenSigner` is used by
// one thread at a time; it logs out, closes its session and unloads the
// module when destroyed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tev/crypto/secp256k1/public_key.h"
#include "tev/crypto/secp256k1/signer.h"
#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::keystore {

inline constinit const errors::Sentinel ErrTokenModule{"cannot load the PKCS#11 module"};
inline constinit const errors::Sentinel ErrTokenNotFound{"no token with that label"};
inline constinit const errors::Sentinel ErrTokenKeyNotFound{
    "no single key pair with that label in the token"};
inline constinit const errors::Sentinel ErrTokenKeyNotSecp256k1{"the token's key is not secp256k1"};
inline constinit const errors::Sentinel ErrWrongPIN{"wrong PIN"};
inline constinit const errors::Sentinel ErrPINLocked{"the token's PIN is locked"};
inline constinit const errors::Sentinel ErrTokenFailed{"the PKCS#11 module failed"};
inline constinit const errors::Sentinel ErrBadTokenURI{"malformed pkcs11: URI"};

// Where a key lives in a token.
struct TokenKeyRef {
  std::string module;       // the PKCS#11 module's path
  std::string token_label;  // CKA_LABEL of the token (its info's label, blanks trimmed)
  std::string key_label;    // CKA_LABEL of the private and the public key
  bool operator==(const TokenKeyRef&) const = default;
};

// "pkcs11:token=L;object=K?module-path=P" (attributes in any order; the
// optional "type=private" accepted).
Result<TokenKeyRef> ParseTokenURI(std::string_view uri);

class TokenSigner final : public secp256k1::Signer {
 public:
  static Result<std::unique_ptr<TokenSigner>> Open(const TokenKeyRef& ref, std::string_view pin);
  ~TokenSigner() override;

  const secp256k1::PublicKey& PublicKey() const override { return public_key_; }
  [[nodiscard]] Result<std::array<std::uint8_t, 65>> SignHash(
      std::span<const std::uint8_t, 32> hash) override;

  struct Session;

 private:
  TokenSigner(std::unique_ptr<Session> session, const secp256k1::PublicKey& public_key);

  std::unique_ptr<Session> session_;
  secp256k1::PublicKey public_key_;
};

}  // namespace tev::keystore
#pragma GCC visibility pop
