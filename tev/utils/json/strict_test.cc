/*
 * Checks the strict JSON layer from three sides: which texts are accepted, how deep they may nest,
 * and how an accepted text is split into raw pieces. An `Error` converts to true on failure, so
 * `EXPECT_FALSE(Validate(...))` means the text was accepted. The splitting tests assert `Validate`
 * first and only then call `ArrayItems` or `ObjectMembers` on the same string. Excerpt length is
 * tested separately.
 */
#include "tev/utils/json/strict.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tev/utils/json/parse.h"

namespace tev::json {
namespace {

// Builds empty arrays inside each other: `Nested(2)` is `[[]]`, and 0 gives an empty string.
std::string Nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(StrictJSONTest, ValidateAcceptsExactlyOneValue) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // The `s` suffix keeps the length of a literal with a NUL in it; converted from a plain `const
  // char*`, `"[1]\0garbage"` would end at `[1]` and be valid.
  const Case cases[] = {
      {"scalar", "1", true},
      {"surrounding whitespace", " \t\r\n[1, {\"a\": null}] \n", true},
      {"brackets inside a text do not nest", R"(["[[[[\"]]]]"])", true},
      {"empty", "", false},
      {"two values", "[1] [2]", false},
      {"trailing garbage", R"({"a":1}x)", false},
      {"NUL after the value", "[1]\0garbage"s, false},
      {"NUL after a value and whitespace", "\"a\" \0"s, false},
      {"NUL inside a text", "\"a\0b\""s, false},
      {"escaped NUL", "\"a\\\0\""s, false},
      {"unclosed", "[[1]", false},
      {"comment", "[1] // x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error err = Validate(c.text);
    EXPECT_EQ(!err, c.ok) << err.Text();
    if (err) {
      EXPECT_TRUE(errors::Is(err, ErrMalformedJSON)) << err.Text();
    }
  }
}

TEST(StrictJSONTest, NestingIsBounded) {
  EXPECT_FALSE(Validate(Nested(kMaxDepth)));
  // One level past the limit; the error must match both the specific and the general sentinel, so
  // callers may test for either.
  const Error err = Validate(Nested(kMaxDepth + 1));
  EXPECT_TRUE(errors::Is(err, ErrTooDeep));
  EXPECT_TRUE(errors::Is(err, ErrMalformedJSON));
  // The 128 is spelled out here, so a change to `kMaxDepth` must change this text too.
  EXPECT_EQ(err.Text(), "malformed JSON input: JSON nesting too deep: more than 128 levels");
  // Objects count as levels too, and a closing bracket inside a text does not
  // lower the count.
  std::string objects;
  // Gives `{"]":{"]":{"]":1}}}`, three levels deep.
  for (std::size_t i = 0; i < 3; ++i) objects += R"({"]":)";
  objects += "1}}}";
  EXPECT_FALSE(Validate(objects, 3));
  // If the `]` in each name closed a level, the count would never pass 1 and a limit of 2 would
  // wrongly accept this.
  EXPECT_TRUE(errors::Is(Validate(objects, 2), ErrTooDeep));
  EXPECT_TRUE(errors::Is(Parse(Nested(kMaxDepth + 1)).error(), ErrTooDeep));
  EXPECT_TRUE(Parse(Nested(kMaxDepth)).has_value());
}

TEST(StrictJSONTest, ItemsAndMembersAreTheRawTexts) {
  const std::string array = R"( [ "a\"]" , [1, [2]],{"k":"}"} ,-1.5e3,true ] )";
  ASSERT_FALSE(Validate(array));
  EXPECT_EQ(ArrayItems(array), (std::vector<std::string_view>{R"("a\"]")", "[1, [2]]",
                                                              R"({"k":"}"})", "-1.5e3", "true"}));
  EXPECT_TRUE(ArrayItems("[]").empty());
  EXPECT_TRUE(ArrayItems(" [ ] ").empty());

  // Names keep their quotes and escapes, and members come in text order, not sorted.
  const std::string object = R"({ "1" : "A" ,"x\"y":[ {"}":1} ], "2":null})";
  ASSERT_FALSE(Validate(object));
  const std::vector<Member> members = ObjectMembers(object);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].name, R"("1")");
  EXPECT_EQ(members[0].value, R"("A")");
  EXPECT_EQ(members[1].name, R"("x\"y")");
  EXPECT_EQ(members[1].value, R"([ {"}":1} ])");
  EXPECT_EQ(members[2].name, R"("2")");
  EXPECT_EQ(members[2].value, "null");
  EXPECT_TRUE(ObjectMembers("{}").empty());

  // Lines ended by CR LF: the carriage return is whitespace like the others.
  const std::string crlf_array = "[\r\n  7,\r\n  \"b\"\r\n]\r\n";
  ASSERT_FALSE(Validate(crlf_array));
  EXPECT_EQ(ArrayItems(crlf_array), (std::vector<std::string_view>{"7", R"("b")"}));
  const std::string crlf_object = "{\r\n\"k\"\r:\r1\r,\r\"m\":\rtrue\r\n}\r\n";
  ASSERT_FALSE(Validate(crlf_object));
  const std::vector<Member> crlf_members = ObjectMembers(crlf_object);
  ASSERT_EQ(crlf_members.size(), 2u);
  EXPECT_EQ(crlf_members[0].name, R"("k")");
  EXPECT_EQ(crlf_members[0].value, "1");
  EXPECT_EQ(crlf_members[1].name, R"("m")");
  EXPECT_EQ(crlf_members[1].value, "true");
  EXPECT_EQ(Trim("\r\n\t null \r\n"), "null");
}

TEST(StrictJSONTest, ExcerptIsBounded) {
  EXPECT_EQ(Excerpt("short"), "short");
  // The boundary: exactly `kMaxExcerpt` characters come back without dots, while a cut text is
  // three characters longer than the limit.
  const std::string exact(kMaxExcerpt, 'x');
  EXPECT_EQ(Excerpt(exact), exact);
  EXPECT_EQ(Excerpt(std::string(1'000'000, 'y')), std::string(kMaxExcerpt, 'y') + "...");
}

}  // namespace
}  // namespace tev::json
