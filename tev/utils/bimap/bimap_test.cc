/*
 * Checks a number-to-text map by running short sequences of calls and then comparing both lookup
 * directions with a literal list of pairs. The table-driven tests build a fresh map per case, so
 * no case depends on an earlier one. `ExpectPairs` is the shared check: after puts, after a decode
 * that replaces the contents, and after a refused decode that must leave them alone. An `Error`
 * that tests true means failure, so `EXPECT_TRUE` on `UnmarshalJSON` expects a refusal.
 */
#include "tev/utils/bimap/bimap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tev::bimap {
namespace {

using Map = BiMap<std::uint32_t, std::string>;
using E = Entry<std::uint32_t, std::string>;

// Checks that both directions agree with exactly the given pairs.
void ExpectPairs(const Map& m, const std::vector<std::pair<std::uint32_t, std::string>>& pairs) {
  // The loop alone would pass on a map with more pairs than listed; the size rules that out.
  EXPECT_EQ(m.Len(), pairs.size());
  for (const auto& [k, v] : pairs) {
    EXPECT_EQ(m.GetKey(v), k) << v;
    EXPECT_EQ(m.GetValue(k), v) << k;
  }
}

TEST(BiMapTest, PutKeepsOneToOne) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::string>> puts;  // the last one is checked
    std::vector<E> removed;
    std::vector<std::pair<std::uint32_t, std::string>> after;
  };
  const Case cases[] = {
      {"fresh pair", {{1, "A"}}, {}, {{1, "A"}}},
      {"value moves to a new key", {{1, "A"}, {2, "A"}}, {{1, "A"}}, {{2, "A"}}},
      {"key gets a new value", {{1, "A"}, {1, "B"}}, {{1, "A"}}, {{1, "B"}}},
      {"both sides taken", {{1, "A"}, {2, "B"}, {1, "B"}}, {{1, "A"}, {2, "B"}}, {{1, "B"}}},
      {"same pair again", {{1, "A"}, {1, "A"}}, {{1, "A"}}, {{1, "A"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Map m = Map::New();
    std::vector<E> removed;
    // `removed` is overwritten by each put, so only the last call's report is compared. In "both
    // sides taken", Put(1, "B") drops (1, "A") by key and then (2, "B") by value, and the vector
    // comparison pins that order.
    for (const auto& [k, v] : c.puts) removed = m.Put(k, v);
    EXPECT_EQ(removed, c.removed);
    ExpectPairs(m, c.after);
  }
}

TEST(BiMapTest, Lookups) {
  Map m = Map::New();
  m.Put(1, "A");
  m.Put(2, "B");
  EXPECT_TRUE(m.HasValue("A"));
  EXPECT_FALSE(m.HasValue("C"));
  EXPECT_TRUE(m.HasKey(2));
  EXPECT_EQ(m.GetKey("C"), std::nullopt);

  EXPECT_EQ(m.DeleteValue("C"), std::nullopt);
  EXPECT_EQ(m.Len(), 2u);
  EXPECT_EQ(m.DeleteValue("A"), 1u);
  EXPECT_FALSE(m.HasKey(1));
  EXPECT_EQ(m.DeleteKey(2), "B");
  EXPECT_FALSE(m.HasValue("B"));
  EXPECT_EQ(m.DeleteKey(2), std::nullopt);
  EXPECT_EQ(m.Len(), 0u);
}

TEST(BiMapTest, JSON) {
  Map m = Map::New();
  m.Put(10, "ten");
  m.Put(2, "two");
  // Names sort as text, not as numbers, so "10" comes before "2".
  EXPECT_EQ(m.MarshalJSON().value(), R"({"10":"ten","2":"two"})");
  EXPECT_EQ(Map::New().MarshalJSON().value(), "{}");

  Map back = Map::New();
  // The old pair shows that decoding replaces the contents instead of merging into them.
  back.Put(7, "old");
  ASSERT_FALSE(back.UnmarshalJSON(m.MarshalJSON().value()));
  ExpectPairs(back, {{10, "ten"}, {2, "two"}});

  // "null" changes nothing.
  ASSERT_FALSE(back.UnmarshalJSON("null"));
  ExpectPairs(back, {{10, "ten"}, {2, "two"}});
}

TEST(BiMapTest, UnmarshalJSONFailureKeepsContents) {
  struct Case {
    const char* name;
    // A `std::string` carries its length, so the case with an embedded NUL reaches the decoder
    // whole; a C string would end at the NUL and look valid.
    std::string json;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"not bijective", R"({"1":"A","2":"A"})"},
      {"trailing bytes after a NUL", "{\"1\":\"A\"}\0{\"2\":\"A\"}"s},
      {"trailing value", R"({"1":"A"} {})"},
      {"malformed", R"({"1":)"},
      {"not an object", R"(["A"])"},
      {"key not a number", R"({"x":"A"})"},
      {"key out of range", R"({"4294967296":"A"})"},
      {"negative key", R"({"-1":"A"})"},
      {"value of the wrong kind", R"({"1":1})"},
      // One key, one text: anything else would keep one of two values.
      {"key with a leading zero", R"({"01":"A"})"},
      {"key with a leading zero beside its plain form", R"({"01":"A","1":"B"})"},
      {"repeated name", R"({"1":"A","1":"B"})"},
      {"name spelled with an escape", R"({"1":"A","\u0031":"B"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Map m = Map::New();
    m.Put(5, "five");
    EXPECT_TRUE(m.UnmarshalJSON(c.json));
    ExpectPairs(m, {{5, "five"}});
  }
  // Signed keys and integer values: "-0" is not a form of 0.
  for (const char* json : {R"({"-0":"A"})", R"({"0":"A","-0":"B"})"}) {
    SCOPED_TRACE(json);
    auto signed_keys = BiMap<std::int32_t, std::string>::New();
    EXPECT_TRUE(signed_keys.UnmarshalJSON(json));
  }
  auto numbers = BiMap<std::uint32_t, std::int64_t>::New();
  // An integer value spelled -0 is refused too, while an ordinary negative value is read.
  EXPECT_TRUE(numbers.UnmarshalJSON(R"({"1":-0})"));
  ASSERT_FALSE(numbers.UnmarshalJSON(R"({"1":0,"2":-1})"));
  EXPECT_EQ(numbers.GetValue(2), -1);

  Map m = Map::New();
  const Error err = m.UnmarshalJSON(R"({"1":"A","2":"A"})");
  EXPECT_TRUE(errors::Is(err, errNotBijective));
  EXPECT_EQ(err.Text(), "map not bijective");
}

}  // namespace
}  // namespace tev::bimap
