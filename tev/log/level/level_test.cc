/*
 * Checks level names, their order, parsing from text and the JSON form. Failing input must yield
 * `ErrUnknownLevel`, leave the target level as it was, and produce a short error text however long
 * the input is.
 */
#include "tev/log/level/level.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tev::level {
namespace {

struct NameCase {
  std::int8_t value;
  std::string_view upper;
  std::string_view lower;
};

// Besides the eight named values, the rows cover the neighbours of the named range, -10 and -1,
// and both ends of the signed 8-bit range.
TEST(LevelTest, NamesOfEveryValue) {
  const NameCase cases[] = {
      {-9, "VERBO", "verbo"},   {-8, "DEBUG", "debug"},  {-7, "TRACE", "trace"},
      {-6, "INFO", "info"},     {-5, "WARN", "warn"},    {-4, "ERROR", "error"},
      {-3, "FATAL", "fatal"},   {-2, "OFF", "off"},      {0, "UNKNO", "unkno"},
      {-1, "UNKNO", "unkno"},   {-10, "UNKNO", "unkno"}, {127, "UNKNO", "unkno"},
      {-128, "UNKNO", "unkno"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.value));
    const Level level{c.value};
    EXPECT_EQ(level.String(), c.upper);
    EXPECT_EQ(level.LowerString(), c.lower);
  }
}

// Levels compare by number, so Trace (-7) ranks above Debug (-8). A default level is 0, which has
// no name and lies above `Off`.
TEST(LevelTest, ScaleOrderPutsTraceAboveDebug) {
  EXPECT_LT(Verbo, Debug);
  EXPECT_LT(Debug, Trace);
  EXPECT_LT(Trace, Info);
  EXPECT_LT(Info, Warn);
  EXPECT_LT(Warn, Error);
  EXPECT_LT(Error, Fatal);
  EXPECT_LT(Fatal, Off);
  EXPECT_EQ(Level{}.Value(), 0);
}

TEST(LevelTest, ToLevelAcceptsEveryNameInAnyCase) {
  for (const Level level : {Verbo, Debug, Trace, Info, Warn, Error, Fatal, Off}) {
    SCOPED_TRACE(level.String());
    ASSERT_EQ(ToLevel(level.LowerString()), level);
    ASSERT_EQ(ToLevel(level.String()), level);
  }
  EXPECT_EQ(ToLevel("WaRn"), Warn);
}

// Matching takes the whole text: a prefix ("inf"), a longer word, a leading space and a digit are
// all refused, as is the printed name of unnamed levels.
TEST(LevelTest, ToLevelRefusesOtherTexts) {
  for (const std::string_view text : {"", "unkno", "UNKNO", "informational", "inf", " info", "0"}) {
    SCOPED_TRACE(text);
    const errors::Result<Level> level = ToLevel(text);
    ASSERT_FALSE(level.has_value());
    EXPECT_TRUE(errors::Is(level.error(), ErrUnknownLevel));
  }
  EXPECT_EQ(ToLevel("bogus").error().Text(), "unknown log level: \"bogus\"");
}

TEST(LevelTest, JSONRoundTrip) {
  EXPECT_EQ(Info.MarshalJSON(), "\"info\"");
  // An unnamed level still marshals without error, though `ToLevel` would refuse the result.
  EXPECT_EQ(Level{5}.MarshalJSON(), "\"unkno\"");

  Level level = Debug;
  // A false error means success.
  ASSERT_FALSE(level.UnmarshalJSON(R"("FATAL")"));
  EXPECT_EQ(level, Fatal);
}

TEST(LevelTest, UnmarshalJSONFailureLeavesLevelUnchanged) {
  using namespace std::string_literals;
  // The `s` suffix keeps the bytes after the embedded NUL. Without it the view would end at the
  // NUL and hold just the valid text "info" in quotes, so the trailing garbage would go untested.
  for (const std::string_view json : {R"("loud")"s, "-6"s, "not json"s, R"({"level":"info"})"s, ""s,
                                      "\"info\"\0garbage"s, "\"info\" \"warn\""s}) {
    SCOPED_TRACE(json);
    Level level = Warn;
    const errors::Error err = level.UnmarshalJSON(json);
    EXPECT_TRUE(errors::Is(err, ErrUnknownLevel));
    EXPECT_EQ(level, Warn);
  }
}

TEST(LevelTest, ErrorTextsQuoteABoundedExcerpt) {
  const std::string long_name(1'000'000, 'x');
  Level level = Warn;
  // Quoted, the long name is valid JSON and fails in `ToLevel`; unquoted, it already fails as
  // JSON. Each path builds its own message, so both need the length check.
  errors::Error err = level.UnmarshalJSON('"' + long_name + '"');
  EXPECT_TRUE(errors::Is(err, ErrUnknownLevel));
  EXPECT_LT(err.Text().size(), 200u);
  err = level.UnmarshalJSON(long_name);
  EXPECT_TRUE(errors::Is(err, ErrUnknownLevel));
  EXPECT_LT(err.Text().size(), 200u);
  EXPECT_LT(ToLevel(long_name).error().Text().size(), 200u);
}

}  // namespace
}  // namespace tev::level
