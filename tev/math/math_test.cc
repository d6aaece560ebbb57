/*
 * Runs Mul64 over operand pairs on both sides of the 64-bit limit and checks either the product or
 * the ErrOverflow error.
 */
#include "tev/math/math.h"

#include <gtest/gtest.h>

#include <limits>

namespace tev::math {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(MathTest, Mul64) {
  struct Case {
    std::uint64_t a, b;
    bool overflows;
    std::uint64_t want;
  };
  // With kMax / 1000 as first operand the product is the largest multiple of 1000 that fits, so
  // one more overflows; 2^32 * 2^32 is 2^64, one past kMax.
  const Case cases[] = {
      {0, kMax, false, 0},
      {1, kMax, false, kMax},
      {3, 1000, false, 3000},
      {kMax / 1000, 1000, false, kMax / 1000 * 1000},
      {kMax / 1000 + 1, 1000, true, 0},
      {std::uint64_t{1} << 32, std::uint64_t{1} << 32, true, 0},
      {kMax, 2, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " * " << c.b);
    const Result<std::uint64_t> got = Mul64(c.a, c.b);
    if (c.overflows) {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(errors::Is(got.error(), ErrOverflow));
      EXPECT_EQ(got.error().Text(), "overflow");
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace tev::math
