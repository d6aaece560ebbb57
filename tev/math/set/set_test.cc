#include "tev/math/set/set.h"

#include "tev/ids/short_id.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_set>

namespace tev::set {
namespace {

// A 2-byte identifier with a JSON form of its own ("#" and two hex digits per
// byte), standing in for the identifier types that sets hold.
struct Tag2 : std::array<std::uint8_t, 2> {
  Result<std::string> MarshalJSON() const {
    return fmt::format("\"#{:02x}{:02x}\"", (*this)[0], (*this)[1]);
  }
  Error UnmarshalJSON(std::string_view text) {
    if (text.size() != 7 || text.substr(0, 2) != "\"#") return errors::New("bad tag");
    const unsigned v = std::stoul(std::string(text.substr(2, 4)), nullptr, 16);
    (*this)[0] = static_cast<std::uint8_t>(v >> 8);
    (*this)[1] = static_cast<std::uint8_t>(v);
    return {};
  }
};

Tag2 T2(std::uint8_t a, std::uint8_t b) {
  Tag2 t;
  t[0] = a;
  t[1] = b;
  return t;
}

TEST(SetTest, Operations) {
  Set<std::string> s;
  EXPECT_EQ(s.Len(), 0u);
  EXPECT_TRUE(s.List().empty());
  s.Add(std::string("a"), std::string("b"), std::string("a"));
  EXPECT_EQ(s.Len(), 2u);
  EXPECT_TRUE(s.Contains("a"));
  EXPECT_FALSE(s.Contains("c"));
  s.Remove("c");
  EXPECT_EQ(s.Len(), 2u);
  s.Remove("a");
  EXPECT_FALSE(s.Contains("a"));
  EXPECT_EQ(s.List(), std::vector<std::string>{"b"});

  Set<Tag2> ids = Set<Tag2>::Of(T2(1, 2), T2(1, 2), T2(2, 1));
  EXPECT_EQ(ids.Len(), 2u);
  EXPECT_TRUE(ids.Contains(T2(2, 1)));
  EXPECT_FALSE(ids.Contains(T2(2, 2)));
}

// The sorting of the JSON form is compiled once per element type in the
// library: every number type a set sorts must be among them (a missing one
// fails to link), and each sorts by value.
template <class... T>
void ExpectSortedByValue(std::string_view want) {
  (
      [want] {
        EXPECT_EQ(Set<T>::Of(T{3}, T{1}, T{2}).MarshalJSON().value(), want) << typeid(T).name();
      }(),
      ...);
}

TEST(SetTest, EveryNumberTypeSortsItsJSONForm) {
  ExpectSortedByValue<signed char, unsigned char, short, unsigned short, int, unsigned int, long,
                      unsigned long, long long, unsigned long long>("[1,2,3]");
  ExpectSortedByValue<float, double>("[1.0,2.0,3.0]");
}

TEST(SetTest, MarshalJSON) {
  EXPECT_EQ(Set<std::string>().MarshalJSON().value(), "[]");
  EXPECT_EQ(Set<Tag2>().MarshalJSON().value(), "[]");
  EXPECT_EQ(Set<std::string>::Of(std::string("b"), std::string("a"), std::string("c"))
                .MarshalJSON()
                .value(),
            R"(["a","b","c"])");
  // Numbers sort by value, not by their text.
  EXPECT_EQ(Set<std::int64_t>::Of(10, -1, 2).MarshalJSON().value(), "[-1,2,10]");
  EXPECT_EQ(Set<double>::Of(2.5, -0.5).MarshalJSON().value(), "[-0.5,2.5]");
  EXPECT_EQ(Set<Tag2>::Of(T2(0xab, 0x01)).MarshalJSON().value(), R"(["#ab01"])");

  // Other element types keep the iteration order: the same items, unsorted.
  const Set<Tag2> two = Set<Tag2>::Of(T2(9, 9), T2(0, 1));
  const std::string json = two.MarshalJSON().value();
  EXPECT_TRUE(json == R"(["#0909","#0001"])" || json == R"(["#0001","#0909"])") << json;

  // A text that is not UTF-8 has no JSON form.
  EXPECT_FALSE(Set<std::string>::Of(std::string("\xff")).MarshalJSON().has_value());
}

TEST(SetTest, UnmarshalJSONReplacesContents) {
  Set<std::string> s = Set<std::string>::Of(std::string("old"));
  ASSERT_FALSE(s.UnmarshalJSON(R"(["x","y","x"])"));
  EXPECT_EQ(s, (Set<std::string>::Of(std::string("x"), std::string("y"))));

  ASSERT_FALSE(s.UnmarshalJSON("null"));
  EXPECT_EQ(s.Len(), 0u);

  Set<Tag2> ids = Set<Tag2>::Of(T2(7, 7));
  ASSERT_FALSE(ids.UnmarshalJSON(R"(["#0102","#0304"])"));
  EXPECT_EQ(ids, (Set<Tag2>::Of(T2(1, 2), T2(3, 4))));

  // Round trip through the JSON form.
  Set<std::uint32_t> nums = Set<std::uint32_t>::Of(4u, 1u, 4294967295u);
  Set<std::uint32_t> back;
  ASSERT_FALSE(back.UnmarshalJSON(nums.MarshalJSON().value()));
  EXPECT_EQ(back, nums);
}

TEST(SetTest, UnmarshalJSONFailureKeepsContents) {
  struct Case {
    const char* name;
    std::string json;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"malformed", R"(["a",)"},
      {"trailing bytes after a NUL", "[\"a\"]\0[\"b\"]"s},
      {"trailing value", R"(["a"] ["b"])"},
      {"not an array", R"({"a":1})"},
      {"wrong item kind", R"([1])"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set<std::string> s = Set<std::string>::Of(std::string("keep"));
    EXPECT_TRUE(s.UnmarshalJSON(c.json));
    EXPECT_EQ(s, Set<std::string>::Of(std::string("keep")));
  }
  EXPECT_TRUE(errors::Is(Set<std::string>().UnmarshalJSON("[1,"), errMalformedJSON));

  // "-0" is refused too: an integer has one form.
  const char* out_of_range[] = {"[256]", "[-1]", "[1.5]", R"(["1"])", "[-0]", "[0,-0]"};
  for (const char* json : out_of_range) {
    SCOPED_TRACE(json);
    Set<std::uint8_t> s = Set<std::uint8_t>::Of(std::uint8_t{3});
    EXPECT_TRUE(s.UnmarshalJSON(json));
    EXPECT_EQ(s, Set<std::uint8_t>::Of(std::uint8_t{3}));
  }

  Set<std::int64_t> signed_set;
  EXPECT_TRUE(signed_set.UnmarshalJSON("[-0]"));
  ASSERT_FALSE(signed_set.UnmarshalJSON("[0,-1]"));
  EXPECT_EQ(signed_set, Set<std::int64_t>::Of(0, -1));

  Set<Tag2> ids = Set<Tag2>::Of(T2(1, 1));
  EXPECT_TRUE(ids.UnmarshalJSON(R"(["#0102","nope"])"));
  EXPECT_EQ(ids, Set<Tag2>::Of(T2(1, 1)));
}

TEST(SetTest, ShortIDsUseTheirOwnForm) {
  ids::ShortID one;
  one[0] = 1;
  const Set<ids::ShortID> s = Set<ids::ShortID>::Of(one);
  EXPECT_EQ(s.MarshalJSON().value(), "[\"6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt\"]");

  Set<ids::ShortID> back = Set<ids::ShortID>::Of(ids::ShortEmpty);
  ASSERT_FALSE(back.UnmarshalJSON(
      R"(["6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt","6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt"])"));
  EXPECT_EQ(back, s);
  // A text that is not an address leaves the set as it was.
  EXPECT_TRUE(back.UnmarshalJSON(R"(["not-cb58"])"));
  EXPECT_EQ(back, s);
}

// The largest number of `keys` that share a bucket of a table with this
// hasher, reserved for as many keys.
template <class T>
std::size_t MostInOneBucket(const std::vector<T>& keys) {
  std::unordered_set<T, Hasher<T>> table;
  table.reserve(keys.size());
  for (const T& k : keys) table.insert(k);
  std::size_t most = 0;
  for (std::size_t b = 0; b < table.bucket_count(); ++b)
    most = std::max(most, table.bucket_size(b));
  return most;
}

// Elements come from input: whoever writes it must not be able to put them
// all into one bucket. Integers that are multiples of the bucket count, and
// identifiers that differ only in bytes a plain hash of the low bits would
// drop, spread as well as counting numbers do.
TEST(SetTest, ChosenElementsSpreadOverTheBuckets) {
  constexpr std::size_t kCount = 2000;
  std::unordered_set<std::uint64_t> plain;
  plain.reserve(kCount);
  const std::uint64_t buckets = plain.bucket_count();
  std::vector<std::uint64_t> multiples;
  std::vector<ids::ShortID> ids;
  for (std::uint64_t i = 1; i <= kCount; ++i) {
    multiples.push_back(i * buckets);
    ids::ShortID id{};
    id[0] = static_cast<std::uint8_t>(i);
    id[19] = static_cast<std::uint8_t>(i >> 8);
    ids.push_back(id);
  }
  EXPECT_LT(MostInOneBucket(multiples), 12u);
  EXPECT_LT(MostInOneBucket(ids), 12u);

  std::string json = "[";
  for (const std::uint64_t m : multiples) json += std::to_string(m) + ",";
  json.back() = ']';
  Set<std::uint64_t> read;
  ASSERT_FALSE(read.UnmarshalJSON(json));
  EXPECT_EQ(read.Len(), kCount);
  EXPECT_TRUE(read.Contains(17 * buckets));
}

}  // namespace
}  // namespace tev::set
