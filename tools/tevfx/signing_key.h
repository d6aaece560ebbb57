// The key a signing command signs with (`sign`, `spend sign`) and whose
// public forms `key show` prints: a key file (`--key FILE`), or a key in a
// hardware token reached through its PKCS#11 module (`--pkcs11-module PATH
// --token-label L --key-label K`, or `--pkcs11-uri pkcs11:...`), whose
// secret never leaves the token.
//
// The token's PIN is read from the first line of `--pin-file FILE` or asked
// on the terminal with echo off; never from the command line or the
// environment (a URI holding a PIN is refused). `CheckSigningKeyOptions`
// says, before anything is read, when neither or both kinds are given or a
// token is named in part.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "tev/crypto/keystore/token_signer.h"
#include "tev/crypto/secp256k1/signer.h"
#include "tev/errors/error.h"
#include "tools/tevfx/key_file.h"
#include "tools/tevfx/key_options.h"

namespace tev::tevfx {

struct TokenOptions {
  std::string module;
  std::string token_label;
  std::string key_label;
  std::string uri;
  std::string pin_file;  // empty: ask on the terminal
};

// --pkcs11-module, --token-label, --key-label, --pkcs11-uri and --pin-file.
void AddTokenOptions(CLI::App& command, TokenOptions& options);

// Whether any token option is given.
bool TokenGiven(const TokenOptions& options);

// The exit status of a usage error (kSuccess when the options are right):
// exactly one of a key file (`key_path`, empty when not given, given as
// `key_option`) and a token, and a token named in full.
int CheckSigningKeyOptions(std::string_view key_option, std::string_view key_path,
                           const TokenOptions& token);

// The token's key, logged in with its PIN.
Result<std::unique_ptr<keystore::TokenSigner>> OpenToken(const TokenOptions& options);

// A key file's key in locked memory, or a token's; signs through `signer()`.
class SigningKey {
 public:
  static Result<SigningKey> Open(std::string_view key_path, const KeyFileOptions& key_file,
                                 const TokenOptions& token);
  secp256k1::Signer& signer() { return *signer_; }

 private:
  SigningKey() = default;
  std::optional<LockedKey> key_;
  std::unique_ptr<secp256k1::Signer> signer_;
};

}  // namespace tev::tevfx
