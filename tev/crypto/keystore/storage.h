// SPDX-License-Identifier: MIT
// Key files on disk: reading one with the check of who else may use it,
// creating a new one, and replacing one atomically.
//
// `ReadKeyFile` opens the path once and checks the opened file (no race
// between the check and the read): it must be a regular file of at most
// `kMaxKeyFileBytes`. What its ownership and mode expose (readable or
// writable by its group or others, or owned by another user) is reported in
// `StoredKeyFile::exposure`; `RequirePrivate` turns it into
// `ErrInsecureKeyFile` naming the file and what mends it (`chmod 600` for a
// mode; for another user's file, a copy of one's own, since chmod cannot
// change an owner). Whoever reads the secret (an encrypted file's unlocking,
// any use of a plain file) asks `RequirePrivate` first. `links` counts the
// file's names: a replacement gives only the one path the new content, and
// every other hard link keeps the old.
//
// `CreateKeyFile` writes a new file of mode exactly 0600 whatever the umask,
// never over an existing entry (links included), syncs it and its
// directory, and removes it again when any step fails. `ReplaceKeyFile`
// refuses anything but a regular file (a symbolic link is neither followed
// nor replaced), writes the new content to a new unnamed 0600 file in the
// old one's directory, syncs it, names it beside the old one, renames it over
// the old one and syncs the directory, so that at every moment the path holds
// the old or the new file, complete. A process killed before the naming
// leaves nothing behind; one killed in the few system calls between the
// naming and the rename leaves the new, sealed copy as "<path>.new-XXXXXX"
// (the same on a file system without unnamed files, from the creation on),
// which is never read and may be removed. Error texts give the reason (the
// system's, or the reader's) without the path: the caller names the file as
// it shows it.
#pragma once

#include <cstdint>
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
  // Whether the exposure is another user's ownership (which chmod cannot
  // mend).
  bool another_owner = false;
  // The file's hard links (1 when read from a path; 0 when not from disk).
  std::uint64_t links = 0;
};

Result<StoredKeyFile> ReadKeyFile(std::string_view path);

// ErrInsecureKeyFile for an exposed file, naming it `name` (its path as the
// caller shows it) in the text and in the mend.
[[nodiscard]] Error RequirePrivate(std::string_view name, const StoredKeyFile& stored);

[[nodiscard]] Error CreateKeyFile(std::string_view path, std::string_view content);

[[nodiscard]] Error ReplaceKeyFile(std::string_view path, std::string_view content);

}  // namespace tev::keystore
#pragma GCC visibility pop
