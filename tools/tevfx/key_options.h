// How a tevfx command reads a key file and how it writes a new one: the
// options that every such command shares (key_file.h adds them to a command
// and acts on them).
#pragma once

#include <string>

#include "tev/crypto/keystore/key_file.h"

namespace tev::tevfx {

// --passphrase-file FILE, --allow-insecure-key-file.
struct KeyFileOptions {
  std::string passphrase_file;  // empty: ask on the terminal
  bool allow_insecure = false;
};

// --passphrase-file FILE, --unencrypted, --kdf-iterations N, --kdf-memory KIB.
struct NewKeyFileOptions {
  std::string passphrase_file;  // empty: ask on the terminal, twice
  bool unencrypted = false;
  keystore::KDFParams params = keystore::kInteractiveParams;
};

}  // namespace tev::tevfx
