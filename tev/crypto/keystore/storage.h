// SPDX-License-Identifier: MIT
// Key files on disk: reading one with the check of who else may use it,
// creating a new one, and replacing one atomically.
//
// `ReadKeyFile` opens the path once and checks the opened file (no race
// between the check and the read): it must be a regular file of at most
// `kMaxKeyFileBytes`. What its ownership and mode expose (readable or
// writable by its group or others, or owned by another user) is reported in
// `StoredKeyFile::exposure`; `RequirePrivate` turns it into
// `ErrInsecureKeyFile` naming the file and the `chmod 600` that mends it.
// Whoever reads the secret (an encrypted file's unlocking, any use of a
// plain file) asks `RequirePrivate` first.
//
// `CreateKeyFile` writes a new file of mode exactly 0600 whatever the umask,
// never over an existing entry (links included), syncs it, and removes it
// again when any step fails. `ReplaceKeyFile` writes the new content to a new
// 0600 file beside the old one, syncs it, renames it over the old one and
// syncs the directory, so that at every moment the path holds the old or the
// new file, complete. Error texts give the reason (the system's, or the
// reader's) without the path: the caller names the file as it shows it.
#pragma once

#include <string>
#include <string_view>

#include "tev/crypto/keystore/key_file.h"
#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::keystore {

inline constinit const errors::Sentinel ErrInsecureKeyFile{"key file may be used by others"};

struct StoredKeyFile {
  KeyFile file;
  // Empty when only the owner may read and write the file; otherwise why
  // not, e.g. "is readable by others (mode 0644)".
  std::string exposure;
};

Result<StoredKeyFile> ReadKeyFile(std::string_view path);

// ErrInsecureKeyFile for an exposed file, naming it `name` (its path as the
// caller shows it) in the text and in the mend.
[[nodiscard]] Error RequirePrivate(std::string_view name, const StoredKeyFile& stored);

[[nodiscard]] Error CreateKeyFile(std::string_view path, std::string_view content);

[[nodiscard]] Error ReplaceKeyFile(std::string_view path, std::string_view content);

}  // namespace tev::keystore
#pragma GCC visibility pop
