// SPDX-License-Identifier: MIT
// Finalising a spend file as every face of the library means it: the
// records of each item of a fully signed spend, and each of them verified
// through its extension at a given clock, in one call, so that a spend that
// is time-locked then, or whose signatures do not verify, is never handed
// out as final.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tev/errors/error.h"
#include "tev/spendfile/spend_file.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::app {

// Each item's input or operation and credential (`spendfile::Finalize`),
// after every item verified against the output it spends, the extension
// bootstrapped and its clock at `time` (Unix seconds; none: now). Errors:
// `spendfile::ErrIncomplete` as `Finalize` gives it; "item <i>: " and the
// verification's error (`secp256k1fx::ErrTimelocked`, ...) for the first
// item that does not verify.
Result<std::vector<spendfile::Finalized>> FinalizeAndVerify(const spendfile::SpendFile& file,
                                                            std::optional<std::uint64_t> time);

}  // namespace tev::app
#pragma GCC visibility pop
