#include "tev/utils/sampler/sampler.h"
#include "tev/errors/errorf.h"

#include <algorithm>
#include <new>
#include <unordered_map>

namespace tev::sampler {

namespace {

// Called with k <= n and k <= kMaxSample; throws only `std::bad_alloc`.
std::vector<std::uint64_t> Draw(std::uint64_t n, std::size_t k, Source& source) {
  std::vector<std::uint64_t> out;
  out.reserve(k);
  // moved[p]: the index now at position p, for the positions a swap touched;
  // every other position p still holds p.
  std::unordered_map<std::uint64_t, std::uint64_t> moved;
  moved.reserve(k);
  const auto at = [&moved](std::uint64_t p) {
    const auto it = moved.find(p);
    return it == moved.end() ? p : it->second;
  };
  Source::Draws draws = source.Lock();
  for (std::uint64_t i = 0; i < k; ++i) {
    const std::uint64_t j = i + draws.Below(n - i);
    const std::uint64_t chosen = at(j);
    const std::uint64_t displaced = at(i);
    // Position j takes what was at i; position i is never read again.
    moved[j] = displaced;
    moved.erase(i);
    out.push_back(chosen);
  }
  return out;
}

}  // namespace

Result<std::vector<std::uint64_t>> Uniform(std::uint64_t n, std::size_t k, Source& source) {
  if (k > n) {
    return std::unexpected(errors::Errorf("{}: {} out of {}", ErrSampleTooLarge, k, n));
  }
  if (k > kMaxSample) {
    return std::unexpected(
        errors::Errorf("{}: {} indices, at most {} held", ErrSampleOverLimit, k, kMaxSample));
  }
  try {
    return Draw(n, k, source);
  } catch (const std::bad_alloc&) {
    return std::unexpected(errors::Errorf("{}: no memory for {} indices", ErrSampleOverLimit, k));
  }
}

Result<Weighted> Weighted::New(std::span<const std::uint64_t> weights) {
  std::vector<std::uint64_t> cumulative;
  cumulative.reserve(weights.size());
  std::uint64_t total = 0;
  for (std::uint64_t w : weights) {
    if (w > UINT64_MAX - total) return std::unexpected(Error(ErrWeightOverflow));
    total += w;
    cumulative.push_back(total);
  }
  if (total == 0) return std::unexpected(Error(ErrNoWeight));
  return Weighted(std::move(cumulative));
}

std::size_t Weighted::Sample(Source& source) const {
  const std::uint64_t r = source.Below(Total());
  // The first index whose cumulative sum exceeds r: weight w covers w values.
  return static_cast<std::size_t>(std::ranges::upper_bound(cumulative_, r) - cumulative_.begin());
}

}  // namespace tev::sampler
