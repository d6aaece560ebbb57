// SPDX-License-Identifier: MIT
// The readable twin of a record's bytes: where a document carries a record
// twice, as the codec's bytes and as its JSON envelope, a reader that trusts
// either must find the same record in both.
//
// `CheckTwin` reads `json` with the strict envelope reader of `fx`'s records
// and compares it with `record` (read from the bytes): a text that does not
// read, or that holds another record, is `ErrTwinDiffers`, naming `field`
// and the first member that differs with both values. Pure; safe from many
// threads.
#pragma once

#include <string_view>

#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/spendfile/spend_file.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::spendfile {

inline constinit const errors::Sentinel ErrTwinDiffers{
    "the JSON form does not describe the record its bytes hold"};

[[nodiscard]] Error CheckTwin(Fx fx, const reflect::Any& record, std::string_view json,
                              std::string_view field);

}  // namespace tev::spendfile
#pragma GCC visibility pop
