// SPDX-License-Identifier: MIT
// Locked memory for secrets, under the key store's names: the container and
// the object holder of `utils/secret.h`, which this header names for the
// key store's callers. `SecretBuffer` is a locked byte buffer of a fixed
// capacity for passphrases, key files and decrypted secrets (made with
// `SecretBuffer::New`); `Locked<T>` holds one object (a private key). Both
// are move-only and wiped when released; making one fails with
// `ErrNoLockedMemory` when the pages cannot be had.
#pragma once

#include "tev/utils/secret.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::keystore {

using utils::AllocateLocked;
using utils::ErrNoLockedMemory;
using utils::ReleaseLocked;
using utils::SodiumReady;

using SecretBuffer = utils::SecretBuffer;
template <class T>
using Locked = utils::Locked<T>;

}  // namespace tev::keystore
#pragma GCC visibility pop
