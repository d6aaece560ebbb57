// SPDX-License-Identifier: MIT
// A private key from a key file, into locked memory: what every face that
// signs holds its key in. The key never lives in ordinary memory once it is
// opened, and the stack below the caller and the registers that carried it
// are overwritten before the call returns.
#pragma once

#include <string_view>

#include "tev/crypto/keystore/key_file.h"
#include "tev/crypto/keystore/locked.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::app {

using LockedKey = keystore::Locked<secp256k1::PrivateKey>;

// The key of `file`: opened with `passphrase` for a sealed file
// (`keystore::ErrWrongPassphrase`, ...), the stored key for a plain one
// (whose passphrase is ignored); `keystore::ErrNoLockedMemory` when no
// locked page can be had.
Result<LockedKey> UnlockKey(const keystore::KeyFile& file, std::string_view passphrase);

}  // namespace tev::app
#pragma GCC visibility pop
