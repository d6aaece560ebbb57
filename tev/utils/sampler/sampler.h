// SPDX-License-Identifier: MIT
// Sampling of indices: k distinct out of n uniformly, or one by weight.
//
// NOT A SOURCE OF KEY MATERIAL: the draws come from a `Source` (source.h),
// by default the process-wide one, and are predictable from its seed.
//
// `Uniform(n, k)` returns k distinct indices of [0, n) in random order; every
// ordered choice is equally likely. It is a Fisher-Yates shuffle stopped after
// k steps that remembers only the positions it moved, so its memory grows
// with k, not n: a few indices out of 2^64 cost a few entries. It takes the
// source's lock once for the whole sample, so with a seeded source the same
// (n, k) calls give the same samples. k above n is `ErrSampleTooLarge`; k
// above `kMaxSample` (2^16 indices: 512 KiB of result, and at most as many
// moved positions beside it while drawing), or memory running out on the
// way, is `ErrSampleOverLimit`: nothing is thrown.
//
// `Weighted` draws one index with probability weight / total, from
// cumulative sums (one binary search per draw); a zero weight is never drawn.
// It refuses no weights or a zero total (`ErrNoWeight`) and a total beyond
// 64 bits (`ErrWeightOverflow`). A built `Weighted` is immutable and may be
// shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tev/errors/error.h"
#include "tev/utils/sampler/source.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::sampler {

inline constinit const errors::Sentinel ErrSampleTooLarge{"sample larger than the population"};
inline constinit const errors::Sentinel ErrSampleOverLimit{"sample larger than can be held"};
inline constinit const errors::Sentinel ErrNoWeight{"weights sum to zero"};
inline constinit const errors::Sentinel ErrWeightOverflow{"weights sum beyond 64 bits"};

// The most indices `Uniform` returns.
inline constexpr std::size_t kMaxSample = std::size_t{1} << 16;

// k distinct indices of [0, n), in the order drawn.
Result<std::vector<std::uint64_t>> Uniform(std::uint64_t n, std::size_t k,
                                           Source& source = Global());

class Weighted {
 public:
  static Result<Weighted> New(std::span<const std::uint64_t> weights);

  // An index of the weights, with probability its weight over `Total()`.
  std::size_t Sample(Source& source = Global()) const;
  std::uint64_t Total() const { return cumulative_.back(); }

 private:
  explicit Weighted(std::vector<std::uint64_t> cumulative) : cumulative_(std::move(cumulative)) {}

  // cumulative_[i]: the sum of weights 0..i; never empty, last entry > 0.
  std::vector<std::uint64_t> cumulative_;
};

}  // namespace tev::sampler
#pragma GCC visibility pop
