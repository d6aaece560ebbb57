/*
 * Checks that hashes write one lowercase text form, read it back unchanged and refuse a table of
 * malformed texts. Each text in the table goes through both `ParseHash` and `UnmarshalJSON`, which
 * must report the same sentinel.
 */
#include "tev/common/hash.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>

#include "tev/common/hexutil/errors.h"
#include "tev/utils/json/strict.h"

namespace tev::common {
namespace {

TEST(HashTest, TextAndJSONForms) {
  Hash h{};
  h[0] = 0xab;
  h[31] = 0x01;
  // Bytes 0 and 31 give two digits each, the 30 zero bytes between them 60: 64 in all.
  const std::string text = "0xab" + std::string(60, '0') + "01";
  EXPECT_EQ(h.Hex(), text);
  EXPECT_EQ(h.String(), text);
  EXPECT_EQ(h.MarshalText(), text);
  EXPECT_EQ(h.MarshalJSON(), '"' + text + '"');
  const std::unordered_set<Hash> set{h, Hash{}, h};
  EXPECT_EQ(set.size(), 2u);
}

TEST(HashTest, RoundTripsGeneratedValues) {
  std::mt19937 rng(32);
  for (int n = 0; n < 200; ++n) {
    Hash h;
    for (std::uint8_t& b : h) b = static_cast<std::uint8_t>(rng());
    const Result<Hash> parsed = ParseHash(h.Hex());
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, h);
    Hash from_text{};
    ASSERT_FALSE(from_text.UnmarshalText(h.MarshalText()));
    EXPECT_EQ(from_text, h);
    Hash from_json{};
    ASSERT_FALSE(from_json.UnmarshalJSON(h.MarshalJSON()));
    EXPECT_EQ(from_json, h);
  }
}

TEST(HashTest, Refusals) {
  const std::string digits(64, 'a');
  struct Case {
    std::string text;
    const errors::Sentinel* want;
  };
  // Digits are checked before length, but both bad-character texts keep 64 characters, so neither
  // case depends on that order. The empty text has a sentinel of its own, apart from a missing
  // prefix.
  const Case cases[] = {
      {"", &hexutil::ErrEmptyString},
      {digits, &hexutil::ErrMissingPrefix},
      {"0X" + digits, &hexutil::ErrMissingPrefix},
      {"0x" + digits.substr(1) + "A", &hexutil::ErrUpperCase},
      {"0x" + digits.substr(1) + "z", &hexutil::ErrSyntax},
      {"0x" + digits.substr(2), &hexutil::ErrWrongLength},
      {"0x" + digits + "00", &hexutil::ErrWrongLength},
      {"0x" + digits.substr(1), &hexutil::ErrWrongLength},
      {"0x", &hexutil::ErrWrongLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Hash> got = ParseHash(c.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(errors::Is(got.error(), *c.want)) << got.error();
    // The JSON form refuses the same, and a failed read changes nothing.
    Hash target{};
    // A non-zero byte makes an overwritten or cleared target visible.
    target[5] = 5;
    const Hash before = target;
    const Error err = target.UnmarshalJSON('"' + c.text + '"');
    EXPECT_TRUE(errors::Is(err, *c.want)) << err;
    EXPECT_EQ(target, before);
  }
  Hash target{};
  // Without quotes the text is not JSON at all; inside an array it is valid JSON of the wrong
  // kind.
  EXPECT_TRUE(errors::Is(target.UnmarshalJSON("0x" + digits), json::ErrMalformedJSON));
  EXPECT_TRUE(errors::Is(target.UnmarshalJSON("[\"0x" + digits + "\"]"), hexutil::ErrNonString));
  EXPECT_FALSE(target.UnmarshalJSON("null"));
  EXPECT_EQ(target, Hash{});
}

}  // namespace
}  // namespace tev::common
