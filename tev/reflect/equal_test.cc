/*
 * Checks structural equality on records that between them use embedding, lists, maps, references,
 * values of any kind and cycles. The first test copies one filled record, applies a single change
 * per table row and compares the copy with the original in both directions. The others call
 * `Equal` directly on references, on `Any` values and on nodes that point to themselves, where the
 * comparison has to end by itself.
 */
#include "tev/reflect/equal.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tev/reflect/any.h"
#include "tev/reflect/field.h"

namespace tev::reflect {
namespace {

struct Account {
  std::uint64_t Amt = 0;
  std::vector<std::array<std::uint8_t, 4>> Keys;
  static constexpr std::string_view kTypeName = "demo.Owner";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Account::Amt>("Amt", R"(serialize:"true")"),
                  FieldOf<&Account::Keys>("Keys", R"(serialize:"true")"));
  }
};

// A record embedding another, with a field of every kind after it; `cache`
// is unexported.
struct Holding : Account {
  std::string Memo;
  std::unordered_map<std::uint32_t, std::uint32_t> Tally;
  // Not owned. Copying a `Holding` copies the pointer, so an unchanged copy shares its target and
  // the two compare equal by address, without a look at the target's fields.
  const Account* Parent = nullptr;
  Any Extra;
  double Rate = 0;
  bool Frozen = false;
  // Declared below under a name that starts in lower case, which is what makes `IsExportedName`
  // false and keeps it out of the comparison.
  std::uint32_t cache = 0;
  static constexpr std::string_view kTypeName = "demo.Holding";
  static constexpr auto Describe() {
    return Fields(Marker("IsState"), Embedded<Holding, Account>("Owner", R"(serialize:"true")"),
                  FieldOf<&Holding::Memo>("Memo"), FieldOf<&Holding::Tally>("Tally"),
                  FieldOf<&Holding::Parent>("Parent"), FieldOf<&Holding::Extra>("Extra"),
                  FieldOf<&Holding::Rate>("Rate"), FieldOf<&Holding::Frozen>("Frozen"),
                  FieldOf<&Holding::cache>("cache"));
  }
};

struct ListNode {
  const ListNode* Next = nullptr;
  static constexpr std::string_view kTypeName = "demo.Node";
  static constexpr auto Describe() { return Fields(FieldOf<&ListNode::Next>("Next")); }
};
// Also passed as the explicit descriptor in the last test, which calls the untyped overload.
const Type& kNode = TypeOf<ListNode>();

TEST(EqualTest, EveryExportedDeclaredFieldCounts) {
  // Static storage lets the captureless lambdas in the table name these objects, and keeps them
  // alive for the references stored in the records.
  static const Account parent{.Amt = 1, .Keys = {{1, 2, 3, 4}}};
  // Equal contents at another address, so a row that points here passes only if the reference is
  // followed and the fields are compared.
  static const Account same_parent = parent;
  static const Account other_parent{.Amt = 2, .Keys = {}};
  static const std::uint32_t five = 5;
  Holding base;
  base.Amt = 10;
  base.Keys = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  base.Memo = "memo";
  base.Tally = {{1, 1}, {2, 2}, {3, 3}};
  base.Parent = &parent;
  base.Extra = Any::Of(std::uint32_t{5});
  base.Rate = 0.5;

  struct Row {
    const char* name;
    std::function<void(Holding&)> change;
    bool equal;
  };
  // Each row states what differs and the expected answer. The changed key keeps the map at 3
  // entries, so the lookup of key 3 has to fail; the added entry makes it 3 against 4, which the
  // length check settles.
  const Row rows[] = {
      {"a copy", [](Holding&) {}, true},
      {"a field of the embedded record", [](Holding& h) { h.Amt = 11; }, false},
      {"a byte of a list element", [](Holding& h) { h.Keys[1][3] = 9; }, false},
      {"a list one longer", [](Holding& h) { h.Keys.push_back({}); }, false},
      {"a string", [](Holding& h) { h.Memo = "memO"; }, false},
      {"a map value", [](Holding& h) { h.Tally[3] = 4; }, false},
      {"a map key", [](Holding& h) { h.Tally = {{1, 1}, {2, 2}, {4, 3}}; }, false},
      {"a map with one entry more", [](Holding& h) { h.Tally[4] = 4; }, false},
      {"the same map built in another order",
       [](Holding& h) {
         h.Tally = {};
         // More buckets and the insertion order 3, 1, 2 can change the iteration order, while the
         // entries stay those of `base`.
         h.Tally.reserve(64);
         for (std::uint32_t k : {3U, 1U, 2U}) h.Tally[k] = k;
       },
       true},
      {"a reference to an equal record elsewhere", [](Holding& h) { h.Parent = &same_parent; },
       true},
      {"a reference to another record", [](Holding& h) { h.Parent = &other_parent; }, false},
      {"a null reference", [](Holding& h) { h.Parent = nullptr; }, false},
      {"an equal value of any kind held elsewhere",
       [](Holding& h) { h.Extra = Any::Of(std::uint32_t{5}); }, true},
      {"a value of any kind of another type",
       [](Holding& h) { h.Extra = Any::Of(std::uint64_t{5}); }, false},
      {"a value of any kind holding nothing", [](Holding& h) { h.Extra = Any(); }, false},
      {"a reference of any kind instead of a value", [](Holding& h) { h.Extra = Any(&five); },
       false},
      {"a number", [](Holding& h) { h.Rate = 0.25; }, false},
      {"the last exported field", [](Holding& h) { h.Frozen = true; }, false},
      {"an unexported field", [](Holding& h) { h.cache = 7; }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Holding other = base;
    row.change(other);
    EXPECT_EQ(Equal(base, other), row.equal);
    // The map comparison walks its first argument and searches the second, so swapping the sides
    // takes a different path that must give the same answer.
    EXPECT_EQ(Equal(other, base), row.equal);
    EXPECT_TRUE(Equal(other, other));
  }
}

TEST(EqualTest, ReferencesAndValuesOfAnyKind) {
  const Account a{.Amt = 1, .Keys = {}};
  const Account b{.Amt = 1, .Keys = {}};
  const Account c{.Amt = 2, .Keys = {}};
  // A typed variable, because both arguments must deduce the same `T`; a bare `nullptr` beside
  // `&a` would not compile.
  const Account* null = nullptr;
  EXPECT_TRUE(Equal(&a, &b));
  EXPECT_FALSE(Equal(&a, &c));
  EXPECT_TRUE(Equal(null, null));
  EXPECT_FALSE(Equal(&a, null));
  EXPECT_FALSE(Equal(null, &a));
  EXPECT_TRUE(Equal(Any(&a), Any(&b)));
  EXPECT_FALSE(Equal(Any(&a), Any(&c)));
  EXPECT_TRUE(Equal(Any(), Any()));
  // A null reference still carries its type: it equals a null of the same type, but neither a null
  // of another type nor an `Any` that holds nothing.
  EXPECT_TRUE(Equal(Any::Null<Account>(), Any::Null<Account>()));
  EXPECT_FALSE(Equal(Any::Null<Account>(), Any::Null<ListNode>()));
  EXPECT_FALSE(Equal(Any::Null<Account>(), Any()));
}

TEST(EqualTest, ValuesThatReferToThemselvesEnd) {
  ListNode x, y;
  x.Next = &x;
  y.Next = &y;
  EXPECT_TRUE(Equal(x, x));
  // Every step through `Next` uses two levels, one for the record and one for the reference, so
  // after 128 steps the pair reaches depth 256 and counts as unequal, although both nodes have the
  // same shape.
  EXPECT_FALSE(Equal(x, y));
  EXPECT_FALSE(Equal(kNode, &x, &y));
}

}  // namespace
}  // namespace tev::reflect
