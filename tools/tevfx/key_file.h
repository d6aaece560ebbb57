// Key files of the tevfx tool, through the library's key store
// (tev/crypto/keystore, docs/key-file.md): the encrypted form, sealed under a
// passphrase, and the plain "PrivateKey-..." form.
//
// `LoadKey` is what every command that uses a secret key calls: it hardens
// the process (no core dumps, not dumpable) before anything is read, reads
// the file ("-": standard input), refuses a file its group or others may
// read or write or another user owns (naming the `chmod 600` that mends it;
// `--allow-insecure-key-file` turns the refusal into a warning), asks for the
// passphrase of an encrypted file (`--passphrase-file FILE`, else the
// terminal) and unlocks it. The key, the passphrase and the file's content
// stay in locked memory that is wiped. `AddKeyFileOptions` adds the two
// options to a command.
//
// `WriteNewKeyFile` writes a new key file of mode 0600, never over an
// existing name: sealed under a new passphrase (from the file, or asked twice
// on the terminal), or plain with `unencrypted` (and a note on standard error
// that says so).
#pragma once

#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "tev/app/key_load.h"
#include "tev/crypto/keystore/locked.h"
#include "tev/crypto/keystore/storage.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/errors/error.h"
#include "tools/tevfx/key_options.h"

namespace tev::tevfx {

// --passphrase-file FILE and --allow-insecure-key-file.
void AddKeyFileOptions(CLI::App& command, KeyFileOptions& options);
// --passphrase-file FILE and --unencrypted, for a command that writes a key.
void AddNewKeyFileOptions(CLI::App& command, NewKeyFileOptions& options);
// --kdf-iterations N and --kdf-memory KIB: the cost of sealing.
void AddKDFOptions(CLI::App& command, keystore::KDFParams& params);

using app::LockedKey;

// The key stored at `path` ("-": standard input).
Result<LockedKey> LoadKey(std::string_view path, const KeyFileOptions& options);

// Standard input, at most `max_bytes`, in locked memory.
Result<keystore::SecretBuffer> ReadLockedStandardInput(std::size_t max_bytes);

// The key file at `path` ("-": standard input) as read, without a passphrase.
Result<keystore::StoredKeyFile> ReadStoredKeyFile(std::string_view path);

// Refuses a file that others may use unless `allow_insecure`, which warns.
[[nodiscard]] Error CheckExposure(std::string_view path, const keystore::StoredKeyFile& stored,
                                  bool allow_insecure);

// The content of a new key file for `key`: sealed under `passphrase`, or the
// plain text when it is null.
Result<keystore::SecretBuffer> NewKeyFileContent(const secp256k1::PrivateKey& key,
                                                 const keystore::SecretBuffer* passphrase,
                                                 const keystore::KDFParams& params);

// Writes `key` to the new file `path`.
[[nodiscard]] Error WriteNewKeyFile(std::string_view path, const secp256k1::PrivateKey& key,
                                    const NewKeyFileOptions& options);

}  // namespace tev::tevfx
