// SPDX-License-Identifier: MIT
// Hardening a process that holds a secret key, and scrubbing what handling
// one leaves behind.
//
// `HardenProcess` turns core dumps off (RLIMIT_CORE 0) and makes the process
// not dumpable, so that neither a crash nor another process of the same user
// (a debugger attaching, /proc/<pid>/mem) can copy the secret out of it.
// Call it before reading a secret. `ScrubAfterSecret` overwrites the dead
// stack below the caller and zeroes the vector and scratch registers; call
// it right after a call that handled a secret's bytes returns (the key
// store's own functions already do).
#pragma once

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::keystore {

[[nodiscard]] Error HardenProcess();

void ScrubAfterSecret() noexcept;

}  // namespace tev::keystore
#pragma GCC visibility pop
