// `tevfx key import --from keystore-v3 FILE` and `tevfx key export --to
// keystore-v3 KEYFILE`: moving a key between a key file and the version-3
// keystore that other wallets read and write (docs/keystore-v3.md).
//
// Import reads the keystore (its password from `--passphrase-file`, else
// asked on the terminal), decrypts it through the library and writes a new
// key file as `key import` does (its passphrase from
// `--new-passphrase-file`, else asked twice). Export opens a key file as
// every signing command does and writes a new keystore of mode 0600 (its
// password from `--new-passphrase-file`, else asked twice), never over an
// existing file. Both print the key's public forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/tevfx/commands.h"
#include "tools/tevfx/key_options.h"

namespace tev::tevfx {

// The format names `--from` and `--to` take.
inline constexpr std::string_view kKeystoreV3Form = "keystore-v3";

// What `key import` takes besides its own options.
struct KeystoreImportOptions {
  std::string from;  // empty: a secret key typed or on standard input
  std::string file;  // the keystore
  std::string new_passphrase_file;
};
// Adds --from FORMAT, FILE and --new-passphrase-file to `key import`.
void AddKeystoreImportOptions(CLI::App& key_import, KeystoreImportOptions& options);
// `key import`: from a file of another form when --from is given, where
// `base` holds the options it shares with a plain import (its
// --passphrase-file is then the keystore's password); else `RunKeyImport`.
int RunKeyImportCommand(const KeyImportOptions& base, const KeystoreImportOptions& options,
                        const Output& output);

struct KeyExportOptions {
  std::string to;
  std::string file;  // the key file
  std::string out;   // the new keystore
  KeyFileOptions key_file;
  std::string new_passphrase_file;
  std::uint64_t scrypt_n = 0;  // 0: the standard cost
  FormOptions forms;
};
// Adds `key export` to `key`, with its options.
void AddKeyExportCommand(CLI::App& key, CommandLine& line);
int RunKeyExport(const KeyExportOptions& options, const Output& output);

}  // namespace tev::tevfx
