// SPDX-License-Identifier: MIT
// Checked integer arithmetic.
//
// `Mul64` multiplies two unsigned 64-bit numbers and fails with `ErrOverflow`
// when the product does not fit. Pure, safe to call from any thread.
#pragma once

#include <cstdint>

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::math {

inline constinit const errors::Sentinel ErrOverflow{"overflow"};

inline Result<std::uint64_t> Mul64(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::unexpected(Error(ErrOverflow));
  return product;
}

}  // namespace tev::math
#pragma GCC visibility pop
