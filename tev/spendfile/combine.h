// SPDX-License-Identifier: MIT
// Combine: the signatures of any number of copies of one spend in one file.
//
// Every copy must hold the same spend: the same items (each output and its
// input or operation alike), the same transaction and extension; otherwise
// `ErrConflict`, naming the first item that differs (or the transaction,
// when the items agree). A signer whose copies hold two different
// signatures is a conflict too, naming the item and the signer, so nothing
// is dropped silently. The result does not depend on the order or grouping
// of the copies, and combining a copy with itself changes nothing. Pure;
// safe from many threads.
#pragma once

#include <span>

#include "tev/errors/error.h"
#include "tev/spendfile/spend_file.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::spendfile {

inline constinit const errors::Sentinel ErrNothingToCombine{"no spend files to combine"};

Result<SpendFile> Combine(std::span<const SpendFile> copies);

}  // namespace tev::spendfile
#pragma GCC visibility pop
