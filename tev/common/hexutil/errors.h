// SPDX-License-Identifier: MIT
// The refusals of the Ethereum-style hexadecimal readers.
//
// Every reader of `hexutil` and of the `common` values (`Hash`, `Address`)
// answers malformed text with one of these fixed values, bare or wrapped with
// a short excerpt of the input; callers compare with `errors::Is`.
#pragma once

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::hexutil {

inline constinit const errors::Sentinel ErrEmptyString{"empty hex string"};
inline constinit const errors::Sentinel ErrMissingPrefix{"hex string without 0x prefix"};
inline constinit const errors::Sentinel ErrSyntax{"invalid hex string"};
inline constinit const errors::Sentinel ErrUpperCase{"hex string with upper-case digits"};
inline constinit const errors::Sentinel ErrOddLength{"hex string of odd length"};
inline constinit const errors::Sentinel ErrEmptyNumber{"hex number without digits"};
inline constinit const errors::Sentinel ErrLeadingZero{"hex number with leading zero digits"};
inline constinit const errors::Sentinel ErrUint64Range{"hex number > 64 bits"};
inline constinit const errors::Sentinel ErrBig256Range{"hex number > 256 bits"};
inline constinit const errors::Sentinel ErrNegative{"negative number has no hex form"};
inline constinit const errors::Sentinel ErrWrongLength{"hex string has the wrong length"};
inline constinit const errors::Sentinel ErrNonString{"JSON value is not a string"};

}  // namespace tev::hexutil
#pragma GCC visibility pop
