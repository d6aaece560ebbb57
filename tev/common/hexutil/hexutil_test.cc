/*
 * Pins the text and JSON forms with known pairs, refused inputs and generated round trips. Refused
 * texts go through one shared helper, and some break two rules at once, so the tables fix the
 * order of the checks as well as the errors. In the JSON cases a text must pass the JSON reader
 * and the string check before its content is read as hexadecimal, and a failed read must leave the
 * target alone.
 */
#include "tev/common/hexutil/hexutil.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tev/utils/json/strict.h"

namespace tev::hexutil {
namespace {

struct Refusal {
  std::string text;
  const errors::Sentinel* want;
};

// Inside this template the parameter name `Decode` hides the function `Decode`; callers outside it
// can still pass that function by name.
template <class Decode>
void ExpectRefusals(std::span<const Refusal> cases, Decode decode) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = decode(c.text);
    // An accepted text ends the helper here, since a result holding a value has no error to
    // inspect.
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(errors::Is(got.error(), *c.want)) << got.error();
    // This bound bites on the longest byte-string case, where 1003 characters of input must give a
    // short message.
    EXPECT_LT(got.error().Text().size(), 120u);
  }
}

TEST(HexutilBytesTest, KnownForms) {
  EXPECT_EQ(Encode({}), "0x");
  const std::vector<std::uint8_t> bytes = {0x00, 0x01, 0xab, 0xff};
  EXPECT_EQ(Encode(bytes), "0x0001abff");
  EXPECT_EQ(Decode("0x0001abff").value(), bytes);
  EXPECT_EQ(Decode("0x").value(), std::vector<std::uint8_t>{});
}

TEST(HexutilBytesTest, Refusals) {
  // `0x00 ` has three characters after the prefix, the last a space, so it is odd and malformed;
  // `ErrSyntax` shows that characters are checked before length.
  const Refusal cases[] = {
      {"", &ErrEmptyString},      {"0", &ErrMissingPrefix},
      {"00", &ErrMissingPrefix},  {"0X00", &ErrMissingPrefix},
      {"x00", &ErrMissingPrefix}, {"0x0", &ErrOddLength},
      {"0x000", &ErrOddLength},   {"0xAB", &ErrUpperCase},
      {"0xzz", &ErrSyntax},       {"0x00 ", &ErrSyntax},
      {"0x0x00", &ErrSyntax},     {"0x" + std::string(1000, '0') + "g", &ErrSyntax},
  };
  ExpectRefusals(cases, Decode);
}

TEST(HexutilUint64Test, KnownForms) {
  struct Case {
    std::uint64_t value;
    std::string text;
  };
  const Case cases[] = {
      {0, "0x0"},
      {1, "0x1"},
      {0x41, "0x41"},
      {0x400, "0x400"},
      {std::numeric_limits<std::uint64_t>::max(), "0xffffffffffffffff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeUint64(c.value), c.text);
    EXPECT_EQ(DecodeUint64(c.text).value(), c.value) << c.text;
  }
}

TEST(HexutilUint64Test, Refusals) {
  // The long row of zeros ending in 1 has more than 16 digits but the value 1, so it must fail for
  // its leading zero, not for range. `0x10000000000000000` is 2^64, one past the largest value.
  const Refusal cases[] = {
      {"", &ErrEmptyString},
      {"1", &ErrMissingPrefix},
      {"0X1", &ErrMissingPrefix},
      {"0x", &ErrEmptyNumber},
      {"0x00", &ErrLeadingZero},
      {"0x01", &ErrLeadingZero},
      {"0x0000000000000000001", &ErrLeadingZero},
      {"0xA", &ErrUpperCase},
      {"0x1g", &ErrSyntax},
      {"0x-1", &ErrSyntax},
      {"0x10000000000000000", &ErrUint64Range},
      {"0xfffffffffffffffff", &ErrUint64Range},
  };
  ExpectRefusals(cases, DecodeUint64);
}

TEST(HexutilBigTest, KnownForms) {
  const CryptoPP::Integer max256 = CryptoPP::Integer::Power2(256) - 1;
  struct Case {
    CryptoPP::Integer value;
    std::string text;
  };
  const Case cases[] = {
      {CryptoPP::Integer::Zero(), "0x0"},    {CryptoPP::Integer::One(), "0x1"},
      {CryptoPP::Integer(0xabcll), "0xabc"}, {CryptoPP::Integer::Power2(64), "0x10000000000000000"},
      {max256, "0x" + std::string(64, 'f')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EncodeBig(c.value).value(), c.text);
    EXPECT_EQ(DecodeBig(c.text).value(), c.value);
  }
  // Values without a readable form are not written.
  const auto negative = EncodeBig(CryptoPP::Integer(-1l));
  ASSERT_FALSE(negative.has_value());
  EXPECT_TRUE(errors::Is(negative.error(), ErrNegative));
  const auto wide = EncodeBig(CryptoPP::Integer::Power2(256));
  ASSERT_FALSE(wide.has_value());
  EXPECT_TRUE(errors::Is(wide.error(), ErrBig256Range));
}

TEST(HexutilBigTest, Refusals) {
  // Both long rows have 65 digits. The one starting with 0 has a value that fits in 256 bits; the
  // one starting with 1 is exactly 2^256.
  const Refusal cases[] = {
      {"", &ErrEmptyString},
      {"ff", &ErrMissingPrefix},
      {"0x", &ErrEmptyNumber},
      {"0x00", &ErrLeadingZero},
      {"0x0" + std::string(64, 'f'), &ErrLeadingZero},
      {"0xF", &ErrUpperCase},
      {"0x+1", &ErrSyntax},
      {"0x1" + std::string(64, '0'), &ErrBig256Range},
  };
  ExpectRefusals(cases, DecodeBig);
}

// Generated values of every form read back to themselves, text and JSON.
TEST(HexutilTest, RoundTripsGeneratedValues) {
  std::mt19937_64 rng(256);
  for (int n = 0; n < 300; ++n) {
    Bytes bytes(rng() % 70);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
    Bytes bytes_back;
    ASSERT_FALSE(bytes_back.UnmarshalText(bytes.MarshalText()));
    EXPECT_EQ(bytes_back, bytes);
    // Emptied so that a JSON read that stores nothing cannot pass on bytes left by the text read.
    bytes_back.clear();
    ASSERT_FALSE(bytes_back.UnmarshalJSON(bytes.MarshalJSON()));
    EXPECT_EQ(bytes_back, bytes);

    // Values of every width, so that short and long forms both occur.
    const Uint64 u{rng() >> (rng() % 64)};
    Uint64 u_back;
    ASSERT_FALSE(u_back.UnmarshalText(u.MarshalText())) << u.MarshalText();
    EXPECT_EQ(u_back, u);
    u_back = {};
    ASSERT_FALSE(u_back.UnmarshalJSON(u.MarshalJSON()));
    EXPECT_EQ(u_back, u);

    std::uint8_t raw[32];
    for (std::uint8_t& b : raw) b = static_cast<std::uint8_t>(rng());
    // Sizes run from 0 to 32 bytes, which keeps the value within 256 bits. `UNSIGNED` stops a set
    // top bit from making it negative, which `EncodeBig` refuses.
    const std::size_t size = rng() % 33;
    const Big big{CryptoPP::Integer(raw, size, CryptoPP::Integer::UNSIGNED)};
    const Result<std::string> text = big.MarshalText();
    ASSERT_TRUE(text.has_value()) << text.error();
    Big big_back;
    ASSERT_FALSE(big_back.UnmarshalText(*text)) << *text;
    EXPECT_EQ(big_back, big);
    big_back = {};
    ASSERT_FALSE(big_back.UnmarshalJSON(big.MarshalJSON().value()));
    EXPECT_EQ(big_back, big);
  }
}

TEST(HexutilTest, JSONReaders) {
  // Starts nonzero so that a `null` that reset the target would show.
  Uint64 u{7};
  EXPECT_FALSE(u.UnmarshalJSON("null"));
  EXPECT_EQ(u.value, 7u);
  EXPECT_FALSE(u.UnmarshalJSON("\"0x2a\""));
  EXPECT_EQ(u.value, 42u);
  // JSON whitespace around the value is fine, and so is an escaped digit.
  EXPECT_FALSE(u.UnmarshalJSON(" \"0x2b\"\n"));
  EXPECT_EQ(u.value, 43u);
  EXPECT_FALSE(u.UnmarshalJSON("\"\\u0030x1\""));
  EXPECT_EQ(u.value, 1u);
  struct Case {
    std::string json;
    const errors::Sentinel* want;
  };
  // Bare `0x2a` is malformed because a JSON number ends after its leading 0. A pair of quotes is
  // valid JSON, so its empty content is refused later, with `ErrEmptyString`.
  const Case cases[] = {
      {"42", &ErrNonString},
      {"[\"0x2a\"]", &ErrNonString},
      {"{\"a\":\"0x1\"}", &ErrNonString},
      {"true", &ErrNonString},
      {"0x2a", &json::ErrMalformedJSON},
      {"\"0x2a\" \"0x2a\"", &json::ErrMalformedJSON},
      {"\"0x2a\"\"", &json::ErrMalformedJSON},
      {"\"", &json::ErrMalformedJSON},
      {"", &json::ErrMalformedJSON},
      {std::string(200, '[') + std::string(200, ']'), &json::ErrTooDeep},
      {"\"\"", &ErrEmptyString},
      {"\"0x02a\"", &ErrLeadingZero},
      {"\"0x2A\"", &ErrUpperCase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Uint64 target{42};
    const Error err = target.UnmarshalJSON(c.json);
    EXPECT_TRUE(errors::Is(err, *c.want)) << err;
    EXPECT_EQ(target.value, 42u);
    EXPECT_LT(err.Text().size(), 200u);
  }
  // Braces make a list of the two bytes 1 and 2; parentheses would make one byte of value 2.
  Bytes b{1, 2};
  EXPECT_TRUE(errors::Is(b.UnmarshalJSON("\"0x0\""), ErrOddLength));
  EXPECT_EQ(b, (Bytes{1, 2}));
  Big big{CryptoPP::Integer(9l)};
  EXPECT_TRUE(errors::Is(big.UnmarshalJSON("\"0x1" + std::string(64, '0') + "\""), ErrBig256Range));
  EXPECT_EQ(big.value, CryptoPP::Integer(9l));
}

}  // namespace
}  // namespace tev::hexutil
