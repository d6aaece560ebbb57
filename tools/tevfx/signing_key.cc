/*
 * Turns the key options of a command line into something that can sign. The intended order is to
 * bind the options with AddTokenOptions, judge their combination with CheckSigningKeyOptions, and
 * then call SigningKey::Open, which goes to OpenToken or LoadKey. TokenGiven makes the choice
 * between the two kinds in both the check and the opening, so they cannot disagree. Problems in
 * the combination end as usage statuses, while problems in opening travel back as errors.
 */
#include "tools/tevfx/signing_key.h"

#include <fmt/format.h>

#include "tev/crypto/keystore/process.h"
#include "tev/errors/errorf.h"
#include "tools/tevfx/escape.h"
#include "tools/tevfx/passphrase.h"
#include "tools/tevfx/status.h"

namespace tev::tevfx {
namespace {

// A URI takes precedence and the separate parts are then ignored; CheckSigningKeyOptions has
// refused a mix of them beforehand.
Result<keystore::TokenKeyRef> TokenRef(const TokenOptions& options) {
  if (!options.uri.empty()) return keystore::ParseTokenURI(options.uri);
  return keystore::TokenKeyRef{
      .module = options.module, .token_label = options.token_label, .key_label = options.key_label};
}

}  // namespace

// Only binds the options, by reference, so `options` must outlive the parsing. No combination is
// judged here.
void AddTokenOptions(CLI::App& command, TokenOptions& options) {
  command
      .add_option("--pkcs11-module", options.module,
                  "sign with a key in a hardware token: the token's PKCS#11 module (with "
                  "--token-label and --key-label)")
      ->type_name("PATH");
  command.add_option("--token-label", options.token_label, "the token's label")->type_name("LABEL");
  command.add_option("--key-label", options.key_label, "the label of the key pair in the token")
      ->type_name("LABEL");
  command
      .add_option("--pkcs11-uri", options.uri,
                  "the token's key as one URI instead: pkcs11:token=L;object=K?module-path=PATH")
      ->type_name("URI");
  command
      .add_option("--pin-file", options.pin_file,
                  "read the token's PIN from the first line of this file (otherwise it is asked "
                  "on the terminal)")
      ->type_name("FILE");
}

// A PIN file alone counts as naming a token. Given with a key file it is thus refused, and given
// on its own it leads to the message about missing token options.
bool TokenGiven(const TokenOptions& options) {
  return !options.module.empty() || !options.token_label.empty() || !options.key_label.empty() ||
         !options.uri.empty() || !options.pin_file.empty();
}

int CheckSigningKeyOptions(std::string_view key_option, std::string_view key_path,
                           const TokenOptions& token) {
  const bool token_given = TokenGiven(token);
  if (!key_path.empty() && token_given) {
    return UsageError("a key file and a token exclude each other");
  }
  if (key_path.empty() && !token_given) {
    return UsageError(fmt::format(
        "{} is required (or a token: --pkcs11-module, --token-label, --key-label)", key_option));
  }
  if (!token_given) return kSuccess;
  // The PIN file is left out because it goes with either way of naming the token.
  const bool parts =
      !token.module.empty() || !token.token_label.empty() || !token.key_label.empty();
  if (!token.uri.empty() && parts) {
    return UsageError(
        "--pkcs11-uri and --pkcs11-module, --token-label, --key-label exclude each other");
  }
  if (token.uri.empty() &&
      (token.module.empty() || token.token_label.empty() || token.key_label.empty())) {
    return UsageError(
        "a token needs --pkcs11-module, --token-label and --key-label (or --pkcs11-uri)");
  }
  // Asked now so that a run without a terminal stops before the token is touched.
  if (token.pin_file.empty() && !HaveTerminal()) {
    return UsageError("no terminal to ask the token's PIN on; give --pin-file FILE");
  }
  return kSuccess;
}

// The process is hardened before the PIN enters its memory, and a failure there means the PIN is
// not read.
Result<std::unique_ptr<keystore::TokenSigner>> OpenToken(const TokenOptions& options) {
  if (Error err = keystore::HardenProcess()) return std::unexpected(err);
  auto ref = TokenRef(options);
  if (!ref) return std::unexpected(ref.error());
  // The label comes from `ref`, not from `options`, whose token_label is empty when a URI was
  // given.
  auto pin =
      ReadPassphrase(options.pin_file,
                     fmt::format("PIN of the token {}: ", QuoteArgument(ref->token_label)), false);
  if (!pin) return std::unexpected(pin.error());
  auto signer = keystore::TokenSigner::Open(*ref, pin->view());
  if (!signer) {
    return std::unexpected(errors::Errorf("token {}, key {}: {}", QuoteArgument(ref->token_label),
                                          QuoteArgument(ref->key_label), signer.error()));
  }
  return signer;
}

// Does not refuse contradictory options itself: when a token is given, key_path is ignored.
Result<SigningKey> SigningKey::Open(std::string_view key_path, const KeyFileOptions& key_file,
                                    const TokenOptions& token) {
  SigningKey out;
  if (TokenGiven(token)) {
    auto signer = OpenToken(token);
    if (!signer) return std::unexpected(signer.error());
    // key_ stays empty for a token, as there is no key text to hold.
    out.signer_ = std::move(*signer);
    return out;
  }
  auto key = LoadKey(key_path, key_file);
  if (!key) return std::unexpected(key.error());
  // key_ is filled first because the signer is made from the key inside it. signer_ is declared
  // after key_ in the class, so it is also destroyed before it; keep that order.
  out.key_.emplace(std::move(*key));
  out.signer_ = std::make_unique<secp256k1::KeySigner>(**out.key_);
  return out;
}

}  // namespace tev::tevfx
