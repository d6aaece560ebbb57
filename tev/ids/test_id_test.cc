/*
 * Checks that both generators draw on one counter, in sequence and under concurrent calls. The
 * counter is process-wide and may already have moved, so each test first recovers its position
 * with CounterOf and states what it expects relative to that.
 */
#include "tev/ids/test_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace tev::ids {
namespace {

// The counter value behind a generated ID, found by search.
std::uint64_t CounterOf(const ID& id) {
  // The generators start at 1, which leaves 0 free to mean "not found".
  for (std::uint64_t c = 1; c < 100000; ++c) {
    if (Empty.Prefix({c}) == id) return c;
  }
  return 0;
}

TEST(TestIDTest, BothGeneratorsAdvanceOneCounter) {
  const ID first = GenerateTestID();
  const std::uint64_t c = CounterOf(first);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(GenerateTestID(), Empty.Prefix({c + 1}));
  const ShortID short_id = GenerateTestShortID();
  const ID third = Empty.Prefix({c + 2});
  EXPECT_TRUE(std::equal(short_id.begin(), short_id.end(), third.begin()));
  EXPECT_EQ(GenerateTestID(), Empty.Prefix({c + 3}));
}

TEST(TestIDTest, ConcurrentCallersGetDistinctConsecutiveValues) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  const std::uint64_t before = CounterOf(GenerateTestID());
  ASSERT_NE(before, 0u);
  // Sized before the threads start, so each one appends to its own element and no lock is needed.
  std::vector<std::vector<ID>> got(kThreads);
  {
    // std::jthread joins in its destructor, so leaving this block waits for all the threads before
    // `got` is read.
    std::vector<std::jthread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&got, t] {
        for (int i = 0; i < kPerThread; ++i) got[t].push_back(GenerateTestID());
      });
    }
  }
  std::set<ID> all;
  for (const auto& ids : got) all.insert(ids.begin(), ids.end());
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::set<ID> want;
  // With `before` at 1, the 8 * 200 = 1600 calls take the values 2 to 1601.
  const std::uint64_t last = before + std::uint64_t{kThreads} * kPerThread;
  for (std::uint64_t c = before + 1; c <= last; ++c) {
    want.insert(Empty.Prefix({c}));
  }
  EXPECT_EQ(all, want);
}

}  // namespace
}  // namespace tev::ids
