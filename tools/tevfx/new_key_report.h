// Steps that every command writing a new key file shares (`key new`, `key
// import` in all its forms): the checks of its options before any secret is
// asked for, and the report of the key's public forms once it is written.
#pragma once

#include <optional>
#include <string>

#include "tev/crypto/secp256k1/private_key.h"
#include "tools/tevfx/commands.h"
#include "tools/tevfx/key_options.h"

namespace tev::tevfx {

// The checks of a new key file's options that need no secret: an empty or
// "-" name, a name that exists (a key file is never overwritten), a missing
// --out when `out_required`, contradictory options, no terminal to ask the
// new passphrase on. Returns the exit status (kSuccess to go on).
int CheckNewFileOptions(const std::optional<std::string>& out, const NewKeyFileOptions& file,
                        bool out_required);

// Prints the public forms of `key` and the key file's name.
int PrintNewKey(const secp256k1::PrivateKey& key, const std::optional<std::string>& out,
                const FormOptions& forms, bool print_secret, const Output& output);

}  // namespace tev::tevfx
