#include "tev/utils/sampler/sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace tev::sampler {
namespace {

// The standard fixes the 10000th output of a default-seeded mt19937_64; the
// source must be that generator for seeded draws to be reproducible.
TEST(SourceTest, IsTheStandardGenerator) {
  Source source(5489);
  std::uint64_t last = 0;
  for (int i = 0; i < 10000; ++i) last = source.Next();
  EXPECT_EQ(last, 9981545732273789042ull);
}

TEST(SourceTest, SeedRestartsTheStream) {
  Source source(1);
  const std::uint64_t first = source.Next();
  source.Next();
  source.Seed(1);
  EXPECT_EQ(source.Next(), first);

  Global().Seed(99);
  const auto a = Uniform(1000, 10).value();
  Global().Seed(99);
  EXPECT_EQ(Uniform(1000, 10).value(), a);
  Global().Seed(100);
  EXPECT_NE(Uniform(1000, 10).value(), a);
}

TEST(SourceTest, BelowStaysInRange) {
  Source source(7);
  for (const std::uint64_t n : {1ull, 2ull, 3ull, 1000ull, (1ull << 63) + 1, ~0ull}) {
    for (int i = 0; i < 200; ++i) ASSERT_LT(source.Below(n), n);
  }
  // Below(0) ranges over all 64-bit values: it reaches the top half.
  bool high = false;
  for (int i = 0; i < 64 && !high; ++i) high = source.Below(0) >> 63 != 0;
  EXPECT_TRUE(high);
}

// A handle moved on keeps the lock and the stream; the lock is released
// once, when the last handle goes, so the source can be drawn from again.
TEST(SourceTest, AMovedHandleKeepsTheLockUntilItGoes) {
  Source a(7);
  Source b(7);
  std::uint64_t first = 0;
  {
    Source::Draws draws = a.Lock();
    Source::Draws moved = std::move(draws);
    first = moved.Next();
  }
  EXPECT_EQ(first, b.Next());
  EXPECT_EQ(a.Next(), b.Next());
}

// A seed fixes the bounded draws too: the first six draws of seed 2026 for
// each bound, including bounds just above a power of two (2^62 + 1 and
// 2^63 + 1 reject about a quarter and a half of the raw outputs). A draw
// without the rejection step, or with another way of reducing, gives other
// numbers.
TEST(SourceTest, SeededBoundedDrawsAreFixed) {
  struct Case {
    std::uint64_t bound;
    std::array<std::uint64_t, 6> want;
  };
  const Case cases[] = {
      {1ull, {0ull, 0ull, 0ull, 0ull, 0ull, 0ull}},
      {3ull, {2ull, 0ull, 0ull, 2ull, 2ull, 0ull}},
      {10ull, {1ull, 0ull, 1ull, 6ull, 4ull, 1ull}},
      {1000ull, {901ull, 720ull, 641ull, 106ull, 474ull, 361ull}},
      {(1ull << 32) + 1,
       {2335179758ull, 519689930ull, 2629312738ull, 1410463411ull, 4176554867ull, 3234571212ull}},
      {(1ull << 62) + 1,
       {1245083943040413996ull, 2847389039395195910ull, 4327547956250454736ull,
        169674676269532391ull, 103480400388607569ull, 3539012981770206551ull}},
      {(1ull << 63) + 1,
       {2847389039395195911ull, 4781360694696920297ull, 3539012981770206552ull,
        7837010309764927548ull, 4857747080045733231ull, 3580313988128753904ull}},
      {~0ull,
       {5856769961467801901ull, 12070761076249971720ull, 8939233974677842641ull,
        14004732731551696106ull, 4715166418815995474ull, 12762385018624982361ull}},
      // Below(0) is the raw stream.
      {0ull,
       {5856769961467801901ull, 12070761076249971720ull, 8939233974677842641ull,
        14004732731551696106ull, 4715166418815995474ull, 12762385018624982361ull}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    Source source(2026);
    std::array<std::uint64_t, 6> got{};
    for (std::uint64_t& draw : got) draw = source.Below(c.bound);
    EXPECT_EQ(got, c.want);
  }
}

// Raw outputs below 2^64 mod n are drawn again, as often as it takes. The
// first two outputs of seed 23 both lie in the rejected zone of 2^63 + 1
// (below 2^63 - 1), the third does not; the draw is the third reduced, and
// the next draw starts at the fourth.
TEST(SourceTest, RejectedOutputsAreDrawnAgainUntilOneFits) {
  constexpr std::uint64_t n = (1ull << 63) + 1;
  constexpr std::uint64_t zone = (0 - n) % n;
  ASSERT_EQ(zone, (1ull << 63) - 1);
  std::mt19937_64 raw(23);
  const std::uint64_t r0 = raw(), r1 = raw(), r2 = raw(), r3 = raw();
  ASSERT_LT(r0, zone);
  ASSERT_LT(r1, zone);
  ASSERT_GE(r2, zone);
  Source source(23);
  EXPECT_EQ(source.Below(n), r2 % n);
  EXPECT_EQ(source.Below(0), r3);
}

TEST(UniformTest, DistinctIndicesInRange) {
  Source source(3);
  struct Case {
    std::uint64_t n;
    std::size_t k;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {1, 1}, {5, 5}, {100, 37}, {~0ull, 50}, {1ull << 40, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const auto sample = Uniform(c.n, c.k, source);
    ASSERT_TRUE(sample.has_value()) << sample.error();
    ASSERT_EQ(sample->size(), c.k);
    const std::set<std::uint64_t> distinct(sample->begin(), sample->end());
    EXPECT_EQ(distinct.size(), c.k);
    for (std::uint64_t i : *sample) EXPECT_LT(i, c.n);
  }
}

// Samples that cannot be drawn are refused with an error value, never by an
// exception: more than the population first, then more than `kMaxSample`.
TEST(UniformTest, Refusals) {
  Source source(3);
  struct Case {
    std::uint64_t n;
    std::size_t k;
    const errors::Sentinel* want;
  };
  const Case cases[] = {
      {3, 4, &ErrSampleTooLarge},
      {0, 1, &ErrSampleTooLarge},
      {5, kMaxSample + 1, &ErrSampleTooLarge},
      {kMaxSample + 1, kMaxSample + 1, &ErrSampleOverLimit},
      // 2^40 indices, or the most a 32-bit size holds.
      {~0ull, static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{1} << 40, SIZE_MAX)),
       &ErrSampleOverLimit},
      {~0ull, ~std::size_t{0}, &ErrSampleOverLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.k << " of " << c.n);
    const auto got = Uniform(c.n, c.k, source);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(errors::Is(got.error(), *c.want)) << got.error();
  }
  // The limit itself is drawn.
  const auto most = Uniform(~0ull, kMaxSample, source);
  ASSERT_TRUE(most.has_value()) << most.error();
  EXPECT_EQ(most->size(), kMaxSample);
}

// Each of the 12 ordered pairs out of 4 is about equally frequent: a chi-square
// statistic with 11 degrees of freedom stays far below 40 (p < 1e-4 by
// chance), while a skewed shuffle lands in the hundreds. The seed is fixed, so
// the outcome is too.
TEST(UniformTest, OrderedChoicesAreEquallyLikely) {
  Source source(2024);
  constexpr int kRuns = 24000;
  std::map<std::pair<std::uint64_t, std::uint64_t>, int> counts;
  for (int i = 0; i < kRuns; ++i) {
    const auto s = Uniform(4, 2, source).value();
    ++counts[{s[0], s[1]}];
  }
  ASSERT_EQ(counts.size(), 12u);
  const double expected = kRuns / 12.0;
  double chi2 = 0;
  for (const auto& [pair, count] : counts)
    chi2 += (count - expected) * (count - expected) / expected;
  EXPECT_LT(chi2, 40.0);
}

TEST(WeightedTest, DrawsByWeight) {
  Source source(11);
  const std::uint64_t weights[] = {1, 0, 3, 0};
  const auto w = Weighted::New(weights);
  ASSERT_TRUE(w.has_value()) << w.error();
  EXPECT_EQ(w->Total(), 4u);
  std::array<int, 4> counts{};
  constexpr int kRuns = 40000;
  for (int i = 0; i < kRuns; ++i) ++counts.at(w->Sample(source));
  EXPECT_EQ(counts[1], 0);
  EXPECT_EQ(counts[3], 0);
  // 1/4 and 3/4, within 2% (about seven standard deviations).
  EXPECT_NEAR(counts[0], kRuns * 0.25, kRuns * 0.02);
  EXPECT_NEAR(counts[2], kRuns * 0.75, kRuns * 0.02);

  // The full 64-bit range of weights.
  const std::uint64_t extreme[] = {~0ull - 1, 1};
  ASSERT_TRUE(Weighted::New(extreme).has_value());
}

TEST(WeightedTest, Refusals) {
  const std::uint64_t zeros[] = {0, 0};
  const std::uint64_t overflow[] = {~0ull, 1};
  struct Case {
    std::span<const std::uint64_t> weights;
    const errors::Sentinel* want;
  };
  const Case cases[] = {{{}, &ErrNoWeight}, {zeros, &ErrNoWeight}, {overflow, &ErrWeightOverflow}};
  for (const Case& c : cases) {
    const auto w = Weighted::New(c.weights);
    ASSERT_FALSE(w.has_value());
    EXPECT_TRUE(errors::Is(w.error(), *c.want)) << w.error();
  }
}

// Many threads share the global source and one weighted sampler, drawing,
// sampling and reseeding at once; under ThreadSanitizer this shows the lock
// covers every use, and every result stays well formed.
TEST(SamplerConcurrencyTest, SharedSourceFromManyThreads) {
  const std::uint64_t weights[] = {5, 0, 1};
  const Weighted weighted = Weighted::New(weights).value();
  std::vector<std::thread> threads;
  std::array<bool, 8> ok{};
  threads.reserve(ok.size());
  for (std::size_t t = 0; t < ok.size(); ++t) {
    threads.emplace_back([t, &weighted, &ok] {
      bool good = true;
      for (int i = 0; i < 300; ++i) {
        if (t == 0 && i % 50 == 0) Global().Seed(static_cast<std::uint64_t>(i));
        const auto s = Uniform(50, 10).value();
        good = good && std::set<std::uint64_t>(s.begin(), s.end()).size() == 10;
        good = good && Global().Below(7) < 7;
        good = good && weighted.Sample() != 1;
      }
      ok.at(t) = good;
    });
  }
  for (std::thread& th : threads) th.join();
  for (bool good : ok) EXPECT_TRUE(good);
}

}  // namespace
}  // namespace tev::sampler
