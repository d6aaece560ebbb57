// SPDX-License-Identifier: MIT
// The fixed error values of the ownership and value records' structural
// checks. Each is returned bare and compared by identity with `errors::Is`.
// Checked multiplication in `Input::Cost` reports `math::ErrOverflow`.
#pragma once

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1fx {

inline constinit const errors::Sentinel ErrNilInput{"nil input"};
inline constinit const errors::Sentinel ErrInputIndicesNotSortedUnique{
    "address indices not sorted and unique"};
inline constinit const errors::Sentinel ErrNoValueInput{"input has no value"};
inline constinit const errors::Sentinel ErrNilOutput{"nil output"};
inline constinit const errors::Sentinel ErrNoValueOutput{"output has no value"};
inline constinit const errors::Sentinel ErrOutputUnspendable{"output is unspendable"};
inline constinit const errors::Sentinel ErrOutputUnoptimized{
    "output representation should be optimized"};
inline constinit const errors::Sentinel ErrAddrsNotSortedUnique{"addresses not sorted and unique"};
inline constinit const errors::Sentinel errNilMintOperation{"nil mint operation"};
inline constinit const errors::Sentinel ErrNilCredential{"nil credential"};

}  // namespace tev::secp256k1fx
#pragma GCC visibility pop
