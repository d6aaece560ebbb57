/*
 * Pins down ShortID's printed forms, reflection data, ordering, parsers and use as a hash key.
 * Values are mostly zero with one byte set by WithFirstByte, so each expected string or order
 * follows from a single byte. The parser tests start from text that String produced, then vary one
 * thing at a time: checksum, payload length or prefix. Failures are compared by message, by
 * identity or through errors::Is, depending on how much wrapping is allowed.
 */
#include "tev/ids/short_id.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "tev/crypto/cb58/base58.h"
#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/reflect/type.h"

namespace tev::ids {
namespace {

ShortID WithFirstByte(std::uint8_t b) {
  ShortID id;
  id[0] = b;
  return id;
}

TEST(ShortIDTest, TextForms) {
  EXPECT_EQ(ShortEmpty.String(), "111111111111111111116DBWJs");
  EXPECT_EQ(WithFirstByte(1).String(), "6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt");
  EXPECT_EQ(ShortEmpty.PrefixedString("X-"), "X-111111111111111111116DBWJs");
  EXPECT_EQ(ShortEmpty.MarshalText(), "111111111111111111116DBWJs");
  EXPECT_EQ(ShortEmpty.MarshalJSON(), "\"111111111111111111116DBWJs\"");
  EXPECT_EQ(WithFirstByte(0xab).Hex(), "ab00000000000000000000000000000000000000");

  std::vector<std::uint8_t> bytes = WithFirstByte(9).Bytes();
  ASSERT_EQ(bytes.size(), 20u);
  EXPECT_EQ(bytes[0], 9);

  // The reflected type is a 20-element array that also has a JSON writer of its own, which yields
  // the quoted CB58 text.
  const reflect::Type& t = reflect::TypeOf<ShortID>();
  EXPECT_EQ(t.name, "ids.ShortID");
  EXPECT_EQ(t.kind, reflect::Kind::kArray);
  EXPECT_EQ(t.len, 20u);
  ASSERT_NE(t.marshal_json, nullptr);
  const ShortID one = WithFirstByte(1);
  EXPECT_EQ(t.marshal_json(&one), "\"6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt\"");
}

TEST(ShortIDTest, CompareIsUnsignedLexicographic) {
  // Differs from zero in the last byte only, so a comparison that stopped early would call the two
  // equal.
  ShortID last_differs;
  last_differs[19] = 1;
  struct Case {
    ShortID a, b;
    int want;
  };
  // The pair 0x80 and 0x7f catches signed comparison: read as signed bytes they are -128 and 127,
  // and the order would flip.
  const Case cases[] = {
      {ShortEmpty, ShortEmpty, 0},
      {WithFirstByte(0x80), WithFirstByte(0x7f), 1},
      {WithFirstByte(0x7f), WithFirstByte(0x80), -1},
      {WithFirstByte(0xff), WithFirstByte(0x00), 1},
      {ShortEmpty, last_differs, -1},
      {last_differs, WithFirstByte(1), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.Compare(c.b), c.want) << c.a.Hex() << " vs " << c.b.Hex();
    // The defaulted operators have to agree with Compare: a < b holds exactly when Compare gives
    // -1.
    EXPECT_EQ(c.a < c.b, c.want < 0);
  }
}

TEST(ShortIDTest, Parsers) {
  const ShortID one = WithFirstByte(1);
  auto parsed = ShortFromString(one.String());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, one);

  // A CB58 error is returned as the decoder made it, not wrapped further.
  auto bad = ShortFromString("111111111111111111116DBWJt");
  ASSERT_FALSE(bad.has_value());
  // Only the last digit differs from ShortEmpty's text, s becoming t, which spoils the checksum.
  // Comparing identities is stricter than errors::Is, which also matches an error inside a
  // wrapper.
  EXPECT_EQ(bad.error().Identity(), Error(cb58::ErrBadChecksum).Identity());

  // The checksum of this text is good and its payload is 3 bytes, so the length alone is at fault.
  auto wrong_len = ShortFromString("4h3cAa8JbE");
  ASSERT_FALSE(wrong_len.has_value());
  EXPECT_EQ(wrong_len.error().Text(), "invalid hash length: expected 20 bytes but got 3");
  EXPECT_TRUE(errors::Is(wrong_len.error(), hashing::ErrInvalidHashLen));

  auto prefixed = ShortFromPrefixedString("X-" + one.String(), "X-");
  ASSERT_TRUE(prefixed.has_value());
  EXPECT_EQ(*prefixed, one);

  // Prefixes are matched by case, and the message quotes the whole text, including the "x-" that
  // did not match.
  auto missing = ShortFromPrefixedString("x-" + one.String(), "X-");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(),
            "ID: x-6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt is missing the prefix: X-");

  auto to = ToShortID(std::vector<std::uint8_t>(21));
  ASSERT_FALSE(to.has_value());
  EXPECT_TRUE(errors::Is(to.error(), hashing::ErrInvalidHashLen));
}

TEST(ShortIDTest, UsableAsHashKey) {
  std::unordered_set<ShortID> set{ShortEmpty, WithFirstByte(1)};
  EXPECT_EQ(set.count(WithFirstByte(1)), 1u);
  EXPECT_EQ(set.count(WithFirstByte(2)), 0u);
}

}  // namespace
}  // namespace tev::ids
