// SPDX-License-Identifier: MIT
// The property records in the JSON envelope of a value of any kind
// ({"type": "propertyfx.MintOutput", "value": {...}}; secp256k1fx/any_json.h).
// Pure functions, safe from any thread.
#pragma once

#include <span>
#include <string_view>

#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/vms/secp256k1fx/any_json.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::propertyfx {

// The five property records: MintOutput, OwnedOutput, MintOperation,
// BurnOperation, Credential.
std::span<const secp256k1fx::JSONKind> JSONKinds();

// The property record an envelope holds.
Result<reflect::Any> UnmarshalAnyJSON(std::string_view text);

}  // namespace tev::propertyfx
#pragma GCC visibility pop
