// SPDX-License-Identifier: MIT
// Outputs that can be spent: the structural check of a record, naming the
// rule it breaks, and owners built from addresses as people hold them.
//
// `CheckRecord` makes the check the extension makes when it verifies (the
// record's own `Verify`) and, on a refusal, names the rule: owners sorted
// by their bytes and unique, a threshold within the owners, no owners
// without a threshold, an amount that is not zero, signature indices sorted
// and unique. A record of a kind with no such check passes.
//
// `BuildOwners` takes owner addresses in any order and any printed form
// (CB58, bare or chain-prefixed bech32), sorts them by their bytes (not by
// their text) and checks the threshold against them: a duplicate address is
// `ErrDuplicateOwner`, a threshold above the owners or zero with owners
// `ErrBadThreshold`, each naming what is wrong. Pure; safe from many threads.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/vms/secp256k1fx/output_owners.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::spendfile {

inline constinit const errors::Sentinel ErrDuplicateOwner{"an owner address is given twice"};
inline constinit const errors::Sentinel ErrBadThreshold{"threshold does not fit the owners"};

[[nodiscard]] Error CheckRecord(const reflect::Any& record);

Result<secp256k1fx::OutputOwners> BuildOwners(std::uint64_t locktime, std::uint32_t threshold,
                                              std::span<const std::string> addresses);

}  // namespace tev::spendfile
#pragma GCC visibility pop
