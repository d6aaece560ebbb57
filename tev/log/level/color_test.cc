/*
 * Checks the colour table from outside: the escape sequence and ready-made capital string of each
 * named level, the levels without a colour, and `Color::Wrap`. Expected sequences are written out
 * as literals, so changing a `Color` constant fails here too.
 */
#include "tev/log/level/color.h"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace tev::level {
namespace {

struct ColorCase {
  Level level;
  // Empty when the level must have no colour; `capital` is then empty as well.
  std::optional<std::string_view> sequence;
  std::string_view capital;
};

TEST(ColorTest, EveryLevelsColourAndCapitalString) {
  const ColorCase cases[] = {
      {Verbo, "\x1b[1;32m", "\x1b[1;32mVERBO\x1b[0;0m"},
      {Debug, "\x1b[1;34m", "\x1b[1;34mDEBUG\x1b[0;0m"},
      {Trace, "\x1b[1;35m", "\x1b[1;35mTRACE\x1b[0;0m"},
      {Info, "\x1b[0;0m", "\x1b[0;0mINFO\x1b[0;0m"},
      {Warn, "\x1b[1;33m", "\x1b[1;33mWARN\x1b[0;0m"},
      {Error, "\x1b[0;33m", "\x1b[0;33mERROR\x1b[0;0m"},
      {Fatal, "\x1b[0;31m", "\x1b[0;31mFATAL\x1b[0;0m"},
      {Off, std::nullopt, ""},
      {Level{0}, std::nullopt, ""},
      {Level{-10}, std::nullopt, ""},
  };
  for (const ColorCase& c : cases) {
    // Cast to `int` so that the trace shows a number; a signed 8-bit value would print as a
    // character.
    SCOPED_TRACE(static_cast<int>(c.level.Value()));
    const std::optional<Color> color = levelToColor(c.level);
    // Must stop the test on a mismatch, because `*c.sequence` is read below whenever a colour came
    // back.
    ASSERT_EQ(color.has_value(), c.sequence.has_value());
    if (color) {
      EXPECT_EQ(color->Sequence(), *c.sequence);
    }
    EXPECT_EQ(levelToCapitalColorString(c.level), c.capital);
  }
}

TEST(ColorTest, WrapEndsWithReset) {
  EXPECT_EQ(Red.Wrap("boom"), "\x1b[0;31mboom\x1b[0;0m");
  EXPECT_EQ(Reset.Wrap(""), "\x1b[0;0m\x1b[0;0m");
}

}  // namespace
}  // namespace tev::level
