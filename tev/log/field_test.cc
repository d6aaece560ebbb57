/*
 * Checks which kind a value is stored as, how it prints, and how context lists become fields. The
 * table tests run each row under `SCOPED_TRACE`, so a failure names its row; the others mostly
 * look into `storage()` to see which alternative was chosen. Expected fields go through the same
 * `Value` constructors as the input, and variant equality compares the kind as well as the
 * content.
 */
#include "tev/log/field.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tev/errors/error.h"
#include "tev/errors/errorf.h"
#include "tev/log/field_format.h"
#include "tev/log/level/level.h"

namespace tev::log {
namespace {

using std::chrono::nanoseconds;

TEST(ContextToFieldsTest, PairsItemsFromTheFront) {
  struct Case {
    const char* name;
    std::vector<Value> context;
    std::vector<Field> want;
  };
  const Case cases[] = {
      {"last unpaired item dropped", {"a", 1, "b"}, {{"a", 1}}},
      {"key that is not text is printed", {7, "x"}, {{"7", "x"}}},
      {"empty", {}, {}},
      {"only a key", {"alone"}, {}},
      {"keys of other kinds",
       {true, 2.5, nullptr, "v", std::uint8_t{255}, false},
       {{"true", 2.5}, {"<nil>", "v"}, {"255", false}}},
      {"duration key", {std::chrono::milliseconds(1500), 1}, {{"1.5s", 1}}},
      {"repeated keys kept in order", {"k", 1, "k", 2}, {{"k", 1}, {"k", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContextToFields(c.context), c.want);
  }
}

TEST(ContextToFieldsTest, ValuesKeepTheirKind) {
  // The braced list lives only until the end of this statement; the returned fields own copies, so
  // reading them below is valid.
  const std::vector<Field> fields = ContextToFields({"n", -3, "u", 3u, "d", 0.5});
  ASSERT_EQ(fields.size(), 3u);
  // `std::get` throws when another alternative is held, so each of these lines checks the kind
  // along with the number.
  EXPECT_EQ(std::get<std::int64_t>(fields[0].value.storage()), -3);
  EXPECT_EQ(std::get<std::uint64_t>(fields[1].value.storage()), 3u);
  EXPECT_EQ(std::get<double>(fields[2].value.storage()), 0.5);
}

TEST(ValueTest, KindOfEachArgument) {
  // A typed null pointer is caught by a run-time test in `Store`, whereas a plain `nullptr` is
  // recognised by its type, so both are tried.
  const char* null_text = nullptr;
  const std::string owned = "owned";
  const errors::Sentinel err{"broken"};
  EXPECT_TRUE(Value(null_text).IsNil());
  EXPECT_TRUE(Value(nullptr).IsNil());
  EXPECT_TRUE(Value().IsNil());
  EXPECT_TRUE(Value("lit").IsText());
  EXPECT_TRUE(Value(owned).IsText());
  EXPECT_TRUE(Value(std::string_view("view")).IsText());
  // A character array is read up to its first NUL and never past its end.
  const char unterminated[3] = {'a', 'b', 'c'};
  const char early_nul[6] = {'a', '\0', 'c', 'd', 'e', 'f'};
  EXPECT_EQ(Value(unterminated), Value("abc"));
  EXPECT_EQ(Value(early_nul), Value("a"));
  // The explicit `Printed` matters: a plain "WARN" would be held as text and compare unequal.
  EXPECT_EQ(Value(level::Warn), Value(Value::Printed{"WARN"}));
  EXPECT_TRUE(std::holds_alternative<bool>(Value(true).storage()));
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(Value(std::int8_t{-1}).storage()));
  // This number does not fit a signed 64-bit integer, so unsigned input needs its own alternative.
  EXPECT_TRUE(std::holds_alternative<std::uint64_t>(
      Value(std::numeric_limits<std::uint64_t>::max()).storage()));
  EXPECT_TRUE(std::holds_alternative<double>(Value(1.5f).storage()));
  EXPECT_TRUE(std::holds_alternative<nanoseconds>(Value(std::chrono::seconds(2)).storage()));
  // An error is kept as its printed text, not as text given by the caller.
  const Value printed(errors::Error{err});
  EXPECT_FALSE(printed.IsText());
  EXPECT_EQ(printed.Format(), "broken");
}

TEST(ValueTest, DurationsOutsideTheNanosecondRangeSaturate) {
  using std::chrono::duration;
  const auto held = [](const Value& v) { return std::get<nanoseconds>(v.storage()); };
  // Multiplying this count by 10^9 would overflow, so `ToNanoseconds` compares in the duration's
  // own unit before it converts.
  EXPECT_EQ(held(std::chrono::seconds::max()), nanoseconds::max());
  EXPECT_EQ(held(std::chrono::hours::min()), nanoseconds::min());
  EXPECT_EQ(held(duration<double>(1e300)), nanoseconds::max());
  EXPECT_EQ(held(duration<double>(-1e300)), nanoseconds::min());
  // NaN compares false with both limits, so it has to be caught before the range checks and the
  // cast to an integer.
  EXPECT_EQ(held(duration<double>(std::numeric_limits<double>::quiet_NaN())), nanoseconds(0));
  EXPECT_EQ(held(duration<double, std::milli>(1.5)), nanoseconds(1'500'000));
  EXPECT_EQ(held(std::chrono::hours(2)), nanoseconds(7'200'000'000'000));
}

TEST(ValueTest, DefaultTextForm) {
  struct Case {
    Value value;
    std::string want;
  };
  // The rows sit on the unit boundaries: 999'999'999 ns is still milliseconds and is not rounded
  // up, while 60 s brings in minutes. The last row's magnitude, 2^63 ns, has no signed counterpart
  // and is 9223372036 whole seconds, or 2562047 h, 47 m and 16 s.
  const Case cases[] = {
      {Value(), "<nil>"},
      {"text", "text"},
      {-42, "-42"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {2.5, "2.5"},
      {true, "true"},
      {nanoseconds(0), "0s"},
      {nanoseconds(7), "7ns"},
      {nanoseconds(1500), "1.5\xc2\xb5s"},
      {nanoseconds(1'500'000), "1.5ms"},
      {nanoseconds(999'999'999), "999.999999ms"},
      {std::chrono::seconds(1), "1s"},
      {std::chrono::seconds(60), "1m0s"},
      {std::chrono::milliseconds(3'723'500), "1h2m3.5s"},
      {std::chrono::milliseconds(-1500), "-1.5s"},
      {nanoseconds(std::numeric_limits<std::int64_t>::min()), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.value.Format(), c.want);
  }
}

}  // namespace
}  // namespace tev::log
