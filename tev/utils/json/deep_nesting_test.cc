// Every JSON reader of the foundation against input nested a million levels
// deep. CTest runs this binary under a 1 MiB stack (ulimit -s 1024), so any
// reader whose stack grows with the nesting crashes it.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tev/ids/short_id.h"
#include "tev/math/set/set.h"
#include "tev/utils/bimap/bimap.h"
#include "tev/utils/json/strict.h"

namespace tev {
namespace {

constexpr std::size_t kLevels = 1'000'000;

const std::string& DeepArray() {
  static const std::string text = std::string(kLevels, '[') + std::string(kLevels, ']');
  return text;
}

const std::string& DeepObject() {
  static const std::string text = [] {
    std::string t;
    t.reserve(kLevels * 6);
    for (std::size_t i = 0; i < kLevels; ++i) t += R"({"1":)";
    t += "1";
    t.append(kLevels, '}');
    return t;
  }();
  return text;
}

void ExpectTooDeep(const Error& err) {
  EXPECT_TRUE(errors::Is(err, json::ErrTooDeep)) << err.Text();
  EXPECT_LT(err.Text().size(), 200u);
}

TEST(DeepNestingTest, SetsRefuseWithoutCrashing) {
  set::Set<std::string> texts = set::Set<std::string>::Of(std::string("keep"));
  ExpectTooDeep(texts.UnmarshalJSON(DeepArray()));
  ExpectTooDeep(texts.UnmarshalJSON(DeepObject()));
  ExpectTooDeep(texts.UnmarshalJSON("[" + DeepArray() + "]"));
  EXPECT_EQ(texts, set::Set<std::string>::Of(std::string("keep")));

  set::Set<ids::ShortID> addrs;
  ExpectTooDeep(addrs.UnmarshalJSON("[" + DeepArray() + "]"));
  ExpectTooDeep(addrs.UnmarshalJSON(DeepObject()));
}

TEST(DeepNestingTest, MapsRefuseWithoutCrashing) {
  auto m = bimap::BiMap<std::uint32_t, std::string>::New();
  m.Put(1, "one");
  ExpectTooDeep(m.UnmarshalJSON(DeepObject()));
  ExpectTooDeep(m.UnmarshalJSON(R"({"2":)" + DeepArray() + "}"));
  ExpectTooDeep(m.UnmarshalJSON(DeepArray()));
  EXPECT_EQ(m.Len(), 1u);
}

TEST(DeepNestingTest, JustWithinTheBoundErrorsQuoteAnExcerpt) {
  // Accepted as JSON, refused as the wrong kind: the error text stays short.
  const std::string deep = std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']');
  set::Set<std::string> texts;
  Error err = texts.UnmarshalJSON("[" + deep.substr(1, deep.size() - 2) + "]");
  ASSERT_TRUE(err);
  EXPECT_FALSE(errors::Is(err, json::ErrTooDeep));
  EXPECT_LT(err.Text().size(), 200u);

  auto m = bimap::BiMap<std::uint32_t, std::string>::New();
  err = m.UnmarshalJSON(deep);
  ASSERT_TRUE(err);
  EXPECT_LT(err.Text().size(), 200u);
}

}  // namespace
}  // namespace tev
