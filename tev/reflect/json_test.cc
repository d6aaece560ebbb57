/*
 * Pins down the exact JSON text and the exact errors that the generic writer gives for small
 * sample values. Sample records list their fields in `Describe()`; a test fills one, passes it to
 * `MarshalJSON` and compares the whole result string, so key order, spacing and escapes all count.
 * Failures are checked by identity with `errors::Is` and in places by their text. Scalars, lists
 * and maps run through one table, where an `Any` supplies the type descriptor and the address that
 * the type-erased overload takes.
 */
#include "tev/reflect/json.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "tev/reflect/any.h"
#include "tev/reflect/field.h"

namespace tev::reflect {
namespace {

inline constinit const errors::Sentinel errHook{"hook failed"};

struct Base {
  std::uint32_t Count = 0;
  std::string Note;
  static constexpr std::string_view kTypeName = "demo.Base";
  static constexpr auto Describe() {
    return Fields(Marker("IsNotState"), FieldOf<&Base::Count>("Count", R"(json:"count")"),
                  FieldOf<&Base::Note>("Note", R"(serialize:"true" json:"note")"));
  }
};

struct Rec : Base {
  std::uint64_t Amt = 0;
  // The tag carries `omitempty`, yet the expected text still holds `"idx":[]` for the empty list:
  // the key ends at the comma and the option does not drop the field.
  std::vector<std::uint32_t> Idx;
  // Has a `json` tag on purpose: a tag alone does not bring an unexported field into the output.
  std::uint32_t hidden = 9;
  std::uint8_t Skip = 1;
  bool Flag = false;
  static constexpr std::string_view kTypeName = "demo.Rec";
  static constexpr auto Describe() {
    return Fields(Marker("IsState"), FieldOf<&Rec::Amt>("Amt", R"(json:"amount")"),
                  Embedded<Rec, Base>("Base", R"(serialize:"true")"),
                  FieldOf<&Rec::Idx>("Idx", R"(json:"idx,omitempty")"),
                  FieldOf<&Rec::hidden>("hidden", R"(json:"hidden")"),
                  FieldOf<&Rec::Skip>("Skip", R"(json:"-")"), FieldOf<&Rec::Flag>("Flag"));
  }
};

TEST(JsonTest, RecordFieldsEmbeddedInPlaceKeysAscending) {
  Rec r;
  r.Amt = 5;
  r.Count = 3;
  r.Note = "a\"b<";
  // "Flag" sorts before "amount" (byte order); markers, unexported fields and
  // `json:"-"` are left out; an empty list is [].
  EXPECT_EQ(MarshalJSON(r).value(),
            R"({"Flag":false,"amount":5,"count":3,"idx":[],"note":"a\"b\u003c"})");
  r.Idx = {3, 7};
  EXPECT_EQ(MarshalJSON(r).value(),
            R"({"Flag":false,"amount":5,"count":3,"idx":[3,7],"note":"a\"b\u003c"})");
}

// An outer field shadows an embedded one with the same key; two embedded
// fields at the same depth with the same key cancel each other.
struct Left {
  std::uint8_t X = 1;
  std::uint8_t Same = 1;
  static constexpr std::string_view kTypeName = "demo.Left";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Left::X>("X", R"(json:"x")"),
                  FieldOf<&Left::Same>("Same", R"(json:"same")"));
  }
};
struct Right {
  // Shares the key `x` with `Left::X` under another member name, because conflicts are settled by
  // key and not by C++ name.
  std::uint8_t Y = 2;
  std::uint8_t Same = 2;
  static constexpr std::string_view kTypeName = "demo.Right";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Right::Y>("Y", R"(json:"x")"),
                  FieldOf<&Right::Same>("Same", R"(json:"same")"));
  }
};
struct Both : Left, Right {
  std::uint8_t Z = 3;
  static constexpr std::string_view kTypeName = "demo.Both";
  static constexpr auto Describe() {
    return Fields(Embedded<Both, Left>("Left"), Embedded<Both, Right>("Right"),
                  FieldOf<&Both::Z>("Z", R"(json:"x")"));
  }
};

// Three fields claim `x`: `Z` at depth 0 beats `Left::X` and `Right::Y` at depth 1, so 3 is
// written. `same` is claimed twice at depth 1 and by nothing shallower, so the key vanishes
// instead of taking 1 or 2.
TEST(JsonTest, KeyConflicts) { EXPECT_EQ(MarshalJSON(Both{}).value(), R"({"x":3})"); }

// A record with a JSON form of its own, and one that has fields too.
struct Owned {
  std::uint32_t V = 0;
  // Returned verbatim as the record's own form, which lets a test choose good, malformed or
  // failing output. It is not listed in `Describe()`, so the field-by-field form shows `v` alone.
  std::string form;
  static constexpr std::string_view kTypeName = "demo.Owned";
  static constexpr auto Describe() { return Fields(FieldOf<&Owned::V>("V", R"(json:"v")")); }
  Result<std::string> MarshalJSON() const {
    if (form == "fail") return std::unexpected(Error(errHook));
    return form;
  }
};

// Holds the same kind of record by value, through a reference and inside an `Any`. Only the
// descriptor of `Owned` has the `marshal_json` hook; that of `const Owned*` has just `deref`, so
// the writer must follow the reference before it can find the hook.
struct Holder {
  Owned Inner;
  const Owned* Ref = nullptr;
  Any Value;
  static constexpr std::string_view kTypeName = "demo.Holder";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Holder::Inner>("Inner", R"(json:"inner")"),
                  FieldOf<&Holder::Ref>("Ref", R"(json:"ref")"),
                  FieldOf<&Holder::Value>("Value", R"(json:"value")"));
  }
};

TEST(JsonTest, OwnFormsOfNestedValues) {
  Owned own{.V = 4, .form = "{ \"k\" : [1, 2],\n \"s\": \"a b&\" }"};
  Holder h{.Inner = own, .Ref = nullptr, .Value = {}};
  // The own form is compacted; absent references and empty values are null.
  EXPECT_EQ(MarshalJSON(h).value(),
            R"({"inner":{"k":[1,2],"s":"a b\u0026"},"ref":null,"value":null})");
  h.Ref = &own;
  h.Value = Any(&own);
  EXPECT_EQ(MarshalJSON(h).value(),
            R"({"inner":{"k":[1,2],"s":"a b\u0026"},"ref":{"k":[1,2],"s":"a b\u0026"},)"
            R"("value":{"k":[1,2],"s":"a b\u0026"}})");
  // At the top, the generic form ignores the record's own form; the plain
  // form uses it.
  EXPECT_EQ(MarshalJSONByFields(own).value(), R"({"v":4})");
  EXPECT_EQ(MarshalJSON(own).value(), R"({"k":[1,2],"s":"a b\u0026"})");
}

TEST(JsonTest, FailingOwnForms) {
  Holder h;
  h.Inner.form = "fail";
  Result<std::string> got = MarshalJSON(h);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(errors::Is(got.error(), ErrJSONMarshaler));
  EXPECT_TRUE(errors::Is(got.error(), errHook));
  // The text names the nested type whose hook failed, not the outer `demo.Holder`, and ends with
  // the hook's own error.
  EXPECT_EQ(got.error().Text(), "json: error calling MarshalJSON for type demo.Owned: hook failed");

  // Here the hook succeeds but returns a cut-off object, so the error has to come from checking
  // the returned text.
  h.Inner.form = "{\"k\":";
  got = MarshalJSON(h);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(errors::Is(got.error(), ErrJSONMarshaler));
}

TEST(JsonTest, ValuesOfEachKind) {
  struct Row {
    const char* name;
    Any value;
    std::string want;
  };
  const Row rows[] = {
      {"max uint64", Any::Of(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {"negative int8", Any::Of(std::int8_t{-1}), "-1"},
      {"bool", Any::Of(true), "true"},
      {"double", Any::Of(1.5), "1.5"},
      {"byte list as base64", Any::Of(std::vector<std::uint8_t>{0xde, 0xad, 0xbe, 0xef, 0x01}),
       R"("3q2+7wE=")"},
      {"empty byte list", Any::Of(std::vector<std::uint8_t>{}), R"("")"},
      {"byte array as numbers", Any::Of(std::array<std::uint8_t, 3>{1, 2, 255}), "[1,2,255]"},
      {"text map keys sorted", Any::Of(std::map<std::string, std::uint8_t>{{"b", 1}, {"aa", 2}}),
       R"({"aa":2,"b":1})"},
      {"integer map keys sorted as texts",
       Any::Of(std::map<std::uint32_t, bool>{{9, false}, {10, true}}), R"({"10":true,"9":false})"},
      {"escapes", Any::Of(std::string("\x01\n\t\\\xff\xc3\xa9\xe2\x80\xa8")),
       R"("\u0001\n\t\\\ufffdé\u2028")"},
      {"overlong encoding replaced", Any::Of(std::string("\xc0\xaf")), R"("\ufffd\ufffd")"},
      {"list of texts", Any::Of(std::vector<std::string>{"x", "y"}), R"(["x","y"])"},
      {"nested any", Any::Of(std::map<std::string, Any>{{"n", Any::Of(std::uint32_t{7})}}),
       R"({"n":7})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<std::string> got = MarshalJSON(*row.value.type(), row.value.data());
    // Must stop the test here on failure, since the next line reads `*got`.
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(*got, row.want);
  }
}

TEST(JsonTest, ValuesWithoutAForm) {
  Result<std::string> got = MarshalJSON(std::numeric_limits<double>::quiet_NaN());
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(errors::Is(got.error(), ErrJSONUnsupportedValue));
  EXPECT_EQ(got.error().Text(), "json: unsupported value: NaN");

  // `double` has a JSON form and only NaN lacks one, hence the value error above; an array can
  // never be an object key, hence a type error that names the whole map type.
  got = MarshalJSON(std::map<std::array<std::uint8_t, 2>, bool>{{{1, 2}, true}});
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(errors::Is(got.error(), ErrJSONUnsupportedType));
  EXPECT_EQ(got.error().Text(), "json: unsupported type: map[[2]uint8]bool");
}

// Links through values of any kind, so a cycle can be built.
struct Node {
  Any Next;
  static constexpr std::string_view kTypeName = "demo.Node";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Node::Next>("Next", R"(json:"next")"));
  }
};

TEST(JsonTest, CycleIsAnErrorNotACrash) {
  Node a;
  Node b{.Next = Any(&a)};
  // `b` was built while `a.Next` was still empty; this assignment closes the loop a -> b -> a.
  // Each `Any` refers to the node itself, so the walk never reaches an end and only the nesting
  // limit stops it.
  a.Next = Any(&b);
  Result<std::string> got = MarshalJSON(a);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(errors::Is(got.error(), ErrJSONUnsupportedValue));

  // A finite chain of the same type must still be written, which shows that the error above comes
  // from the cycle and not from `Node`; the empty `Next` of `end` gives the inner null.
  Node end;
  Node head{.Next = Any(&end)};
  EXPECT_EQ(MarshalJSON(head).value(), R"({"next":{"next":null}})");
}

}  // namespace
}  // namespace tev::reflect
