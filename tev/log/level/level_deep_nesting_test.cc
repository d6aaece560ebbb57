// `Level::UnmarshalJSON` against input nested a million levels deep, run by
// CTest under a 1 MiB stack (ulimit -s 1024).
#include <string>

#include <gtest/gtest.h>

#include "tev/log/level/level.h"
#include "tev/utils/json/strict.h"

namespace tev::level {
namespace {

TEST(LevelDeepNestingTest, RefusedWithABoundedText) {
  constexpr std::size_t kLevels = 1'000'000;
  const std::string deep = std::string(kLevels, '[') + std::string(kLevels, ']');
  Level level = Warn;
  const errors::Error err = level.UnmarshalJSON(deep);
  EXPECT_TRUE(errors::Is(err, ErrUnknownLevel));
  EXPECT_LT(err.Text().size(), 200u);
  EXPECT_EQ(level, Warn);
}

}  // namespace
}  // namespace tev::level
