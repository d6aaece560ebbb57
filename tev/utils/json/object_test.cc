/*
 * Runs the exact-members reader over small literal objects. One test walks a table of texts and
 * compares the fault and the name reported; the other checks that values come back byte for byte.
 * The table test follows the order callers need: `Validate`, then `Trim`, then `Read`.
 */
#include "tev/utils/json/object.h"

#include <string_view>

#include <gtest/gtest.h>

namespace tev::json {
namespace {

// Objects read with "a" and "b" required and "c" optional: the first fault
// and the name it concerns.
TEST(ExactObjectTest, FindsTheFirstFault) {
  struct Case {
    std::string_view name;
    std::string_view text;
    MemberFault fault;
    std::string_view named = {};
  };
  const Case cases[] = {
      {"exactly the required", R"({"a":1,"b":2})", MemberFault::kNone},
      {"in another order, with the optional", R"({"c":3,"b":2,"a":1})", MemberFault::kNone},
      {"blanks around", " {\n \"a\" : 1 ,\t\"b\":2 }", MemberFault::kNone},
      {"missing", R"({"a":1})", MemberFault::kMissing, "b"},
      {"missing, the first in the order given", R"({"c":1})", MemberFault::kMissing, "a"},
      {"empty", "{}", MemberFault::kMissing, "a"},
      {"extra", R"({"a":1,"b":2,"d":4})", MemberFault::kUnknown, "d"},
      {"extra before a missing one", R"({"a":1,"z":0})", MemberFault::kUnknown, "z"},
      {"a name of another case", R"({"a":1,"B":2})", MemberFault::kUnknown, "B"},
      {"a name spelt with an escape", R"({"a":1,"\u0062":2})", MemberFault::kUnknown, R"(\u0062)"},
      {"duplicate", R"({"a":1,"b":2,"a":1})", MemberFault::kDuplicate, "a"},
      {"duplicate optional", R"({"c":1,"a":1,"c":1,"b":2})", MemberFault::kDuplicate, "c"},
      {"the first fault written wins", R"({"a":1,"a":1,"x":1})", MemberFault::kDuplicate, "a"},
      {"an array", R"([{"a":1,"b":2}])", MemberFault::kNotObject},
      {"a string", R"("{}")", MemberFault::kNotObject},
      {"null", "null", MemberFault::kNotObject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An `Error` converts to true on failure, so this asserts that the row is well-formed JSON and
    // that any fault found below concerns members, not syntax.
    ASSERT_FALSE(Validate(c.text));
    // Without `Trim` the "blanks around" row would start with a space and be refused as
    // `kNotObject`.
    const ExactObject object = ExactObject::Read(Trim(c.text), {"a", "b"}, {"c"});
    EXPECT_EQ(object.finding().fault, c.fault);
    EXPECT_EQ(object.finding().name, c.named);
    EXPECT_EQ(object.ok(), c.fault == MemberFault::kNone);
  }
}

// Values come back as written, nested ones whole; an absent optional is empty.
TEST(ExactObjectTest, HandsOutRawValues) {
  // The nested comma and brackets in "b" and the escaped quote in "a" would each cut a value short
  // if the splitter stopped at the first delimiter it met.
  const std::string_view text = R"({ "b" : [1, {"x":"y"}] , "a":"t\"ext" })";
  const ExactObject object = ExactObject::Read(Trim(text), {"a", "b"}, {"c"});
  ASSERT_TRUE(object.ok());
  EXPECT_EQ(object.Value("a"), R"("t\"ext")");
  EXPECT_EQ(object.Value("b"), R"([1, {"x":"y"}])");
  EXPECT_FALSE(object.Has("c"));
  EXPECT_EQ(object.Value("c"), "");
  ASSERT_EQ(object.members().size(), 2U);
  EXPECT_EQ(object.members()[0].name, R"("b")");

  // Members split elsewhere get the same checks.
  const ExactObject split = ExactObject::FromMembers(ObjectMembers(Trim(text)), {"a", "b", "c"});
  // Here "c" is required rather than optional, so the same text that passed above now lacks a
  // member.
  EXPECT_EQ(split.finding().fault, MemberFault::kMissing);
  EXPECT_EQ(split.finding().name, "c");
}

}  // namespace
}  // namespace tev::json
