// The public forms of a key that `tevfx key new` and `tevfx key show` print:
// the compressed public key (hex), the native address (CB58 short ID), its
// bech32 form under a human-readable part, the chain-prefixed form
// ("<alias>-<bech32>") when a chain alias is given, and the Ethereum-style
// address (EIP-55). Never the secret.
#pragma once

#include <string>
#include <string_view>

#include "tev/crypto/secp256k1/public_key.h"
#include "tev/errors/error.h"
#include "tools/tevfx/report.h"

namespace tev::tevfx {

inline constexpr std::string_view kDefaultHRP = "tev";

struct FormOptions {
  std::string hrp = std::string(kDefaultHRP);
  // Empty: no chain-prefixed form.
  std::string chain;
};

// Why `hrp` cannot be used for a 20-byte address, or empty when it can: 1 to
// 51 characters (so the address stays within bech32's 90), each printable
// ASCII other than a blank, without "-" and not starting with "0x" or "0X"
// (`tevfx address` would read such a text as chain-prefixed or
// Ethereum-style, so every printed form reads back).
std::string CheckHRP(std::string_view hrp);
// Why `alias` cannot prefix an address, or empty when it can: printable ASCII
// without blanks and without "-", which separates it from the address, and
// not starting with "0x" or "0X".
std::string CheckChainAlias(std::string_view alias);

[[nodiscard]] Error AddPublicForms(const secp256k1::PublicKey& key, const FormOptions& options,
                                   Report& report);

}  // namespace tev::tevfx
