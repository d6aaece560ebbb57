/*
 * Checks the type descriptors and the `Any` holder through sample records. Names, kinds and field
 * lists are read from `TypeOf<T>()`, then the type-erased hooks are followed from a record's
 * address to its fields and held values. Descriptors are often compared by address, because each
 * canonical type has exactly one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "tev/reflect/any.h"
#include "tev/reflect/field.h"
#include "tev/reflect/type.h"

namespace tev::reflect {
namespace {

struct Inner {
  std::uint32_t Count = 0;
  static constexpr std::string_view kTypeName = "demo.Inner";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Inner::Count>("Count", R"(serialize:"true" json:"count")"));
  }
};

struct Outer : Inner {
  std::uint64_t Amt = 0;
  std::vector<std::array<std::uint8_t, 4>> Items;
  // Refers back to the record being described. This works because a pointer's descriptor only
  // takes the address of its element's descriptor and does not need it built.
  const Outer* next = nullptr;
  Any Value;
  static constexpr std::string_view kTypeName = "demo.Outer";
  static constexpr auto Describe() {
    return Fields(Marker("IsState"),
                  FieldOf<&Outer::Amt>("Amt", R"(serialize:"true" json:"amount")"),
                  Embedded<Outer, Inner>("Inner", R"(serialize:"true")"),
                  FieldOf<&Outer::Items>("Items", R"(json:"items")"), FieldOf<&Outer::next>("next"),
                  FieldOf<&Outer::Value>("Value"));
  }
};

// `reflect_array` makes this an array of 4 bytes under its own name; `MakeType` tests for it
// before the general record case, so no `Describe()` is needed.
struct Bytes4 : std::array<std::uint8_t, 4> {
  using reflect_array = std::array<std::uint8_t, 4>;
  static constexpr std::string_view kTypeName = "demo.Bytes4";
};

TEST(ReflectTest, DisplayNames) {
  EXPECT_EQ(TypeOf<Outer>().name, "demo.Outer");
  EXPECT_EQ(TypeOf<Outer*>().name, "*demo.Outer");
  EXPECT_EQ(&TypeOf<const Outer*>(), &TypeOf<Outer*>());
  EXPECT_EQ(TypeOf<std::vector<std::uint32_t>>().name, "[]uint32");
  EXPECT_EQ((TypeOf<std::array<std::uint8_t, 65>>().name), "[65]uint8");
  EXPECT_EQ((TypeOf<std::map<std::string, std::uint8_t>>().name), "map[string]uint8");
  // Whichever of long and long long no fixed-width name stands for here is
  // the machine word; long long is int64 where std::int64_t is long long.
  constexpr bool kLongLongIsInt64 = std::is_same_v<long long, std::int64_t>;
  using MachineWord = std::conditional_t<kLongLongIsInt64, long, long long>;
  // Where `std::int64_t` is `long`, `long long` is the one named `int`; where it is `long long`,
  // `long` is.
  EXPECT_EQ(TypeOf<MachineWord>().name, "int");
  EXPECT_EQ(TypeOf<long long>().name, kLongLongIsInt64 ? "int64" : "int");
  EXPECT_EQ(TypeOf<double>().name, "float64");
  EXPECT_EQ(TypeOf<Any>().name, "interface {}");
  EXPECT_EQ(TypeOf<Bytes4>().name, "demo.Bytes4");
  EXPECT_EQ(TypeOf<Bytes4>().kind, Kind::kArray);
  EXPECT_EQ(TypeOf<Bytes4>().len, 4u);
}

TEST(ReflectTest, FieldsInDeclarationOrder) {
  const Type& t = TypeOf<Outer>();
  ASSERT_EQ(t.kind, Kind::kStruct);
  // The marker counts as a field and the embedded `Inner` as a single one; its `Count` is not
  // lifted into this list.
  ASSERT_EQ(t.fields.size(), 6u);
  EXPECT_EQ(t.fields[0].name, "IsState");
  EXPECT_TRUE(t.fields[0].embedded);
  EXPECT_EQ(t.fields[1].Tag("serialize"), "true");
  EXPECT_EQ(t.fields[1].Tag("json"), "amount");
  EXPECT_EQ(t.fields[2].type, &TypeOf<Inner>());
  EXPECT_TRUE(t.fields[2].embedded);
  EXPECT_FALSE(t.fields[3].Tag("serialize").has_value());
  EXPECT_FALSE(t.fields[4].exported);
  EXPECT_EQ(t.fields[4].type, &TypeOf<Outer*>());
  EXPECT_EQ(t.fields[5].type->kind, Kind::kInterface);

  Outer o;
  o.Amt = 7;
  o.Count = 3;
  const void* amt = t.fields[1].address(&o);
  EXPECT_EQ(*static_cast<const std::uint64_t*>(amt), 7u);
  // Addresses are found in two steps: the embedded field gives the address of the `Inner` part,
  // and `count.address` must be given that one, not `&o`.
  const void* inner = t.fields[2].address(&o);
  const Field& count = t.fields[2].type->fields[0];
  EXPECT_EQ(*static_cast<const std::uint32_t*>(count.address(inner)), 3u);
}

TEST(ReflectTest, AnyKindChecks) {
  Any nothing;
  EXPECT_TRUE(nothing.HoldsNothing());
  EXPECT_FALSE(nothing.Is<Outer>());

  // A typed null differs from an empty `Any`: `As<Outer>()` has a value, and that value is a null
  // pointer. Asking for another type gives no value at all.
  Any typed_null = Any::Null<Outer>();
  ASSERT_TRUE(typed_null.As<Outer>().has_value());
  EXPECT_EQ(*typed_null.As<Outer>(), nullptr);
  EXPECT_FALSE(typed_null.As<Inner>().has_value());

  Outer o;
  Any ref(&o);
  EXPECT_EQ(*ref.As<Outer>(), &o);
  EXPECT_EQ(ref.type()->name, "*demo.Outer");
  // `data()` is the address of the kept pointer, so `deref` is needed to reach `o`.
  EXPECT_EQ(ref.type()->deref(ref.data()), &o);

  Any owned = Any::Owned(std::make_shared<Outer>());
  EXPECT_TRUE(owned.Is<Outer>());
  EXPECT_NE(*owned.As<Outer>(), nullptr);

  Any value = Any::Of(std::uint32_t{5});
  EXPECT_EQ(value.type(), &TypeOf<std::uint32_t>());
  ASSERT_NE(value.AsValue<std::uint32_t>(), nullptr);
  EXPECT_EQ(*value.AsValue<std::uint32_t>(), 5u);
  // `Is` and `As` ask for a reference to the type, so a number held by value answers only to
  // `AsValue`.
  EXPECT_FALSE(value.Is<std::uint32_t>());
}

TEST(ReflectTest, InterfaceHooksSeeHeldValue) {
  Outer held;
  Outer o;
  o.Value = Any(&held);
  const Field& f = TypeOf<Outer>().fields[5];
  const void* slot = f.address(&o);
  EXPECT_EQ(f.type->held_type(slot), &TypeOf<Outer*>());
  // `held_value` likewise yields the address of the pointer inside the `Any`; one more `deref`,
  // through the pointer's descriptor, leads to `held`.
  EXPECT_EQ(TypeOf<Outer*>().deref(f.type->held_value(slot)), &held);
}

}  // namespace
}  // namespace tev::reflect
