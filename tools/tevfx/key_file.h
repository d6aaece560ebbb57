// Key files of the tevfx tool: one private key in its text form
// ("PrivateKey-" and CB58), followed by a line break.
//
// A key file is created with mode 0600 and never overwritten: writing refuses
// a path that exists (a dangling link included), and a file that could not be
// written completely is removed again. Reading accepts blanks and line breaks
// around the text and gives the key parser's error for anything else. Every
// buffer that held the key's text is wiped.
#pragma once

#include <string_view>

#include "tev/crypto/secp256k1/private_key.h"
#include "tev/errors/error.h"

namespace tev::tevfx {

// The key stored at `path` ("-": standard input).
Result<secp256k1::PrivateKey> ReadKeyFile(std::string_view path);

// Stores `key` in a new file at `path`.
Error WriteKeyFile(std::string_view path, const secp256k1::PrivateKey& key);

}  // namespace tev::tevfx
