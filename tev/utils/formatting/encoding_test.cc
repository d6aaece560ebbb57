/*
 * Checks Encode, Decode and IntFormat against fixed tables, and the first two also by round trip.
 * The tables pin both the exact result and which error wins when an input breaks several rules,
 * because callers see that order. Expected errors include the hex decoder's own, which Decode
 * passes through.
 */
#include "tev/utils/formatting/encoding.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tev/crypto/cb58/cb58.h"
#include "tev/utils/formatting/hex.h"

namespace tev::formatting {
namespace {

TEST(EncodingTest, Encode) {
  const std::vector<std::uint8_t> two = {0x01, 0xab};
  struct Case {
    Encoding e;
    std::vector<std::uint8_t> bytes;
    std::string want;
    const errors::Sentinel* err;
  };
  // An empty payload still gets a checksum: 7852b855 ends the SHA-256 digest of no bytes, so Hex
  // writes ten characters where HexNC writes just "0x".
  const Case cases[] = {
      {HexNC, two, "0x01ab", nullptr},
      {HexNC, {}, "0x", nullptr},
      {Hex, {}, "0x7852b855", nullptr},
      {HexC, {}, "0x7852b855", nullptr},
      // "abc": the checksum is the last four bytes of its SHA-256 digest.
      {Hex, {'a', 'b', 'c'}, "0x616263f20015ad", nullptr},
      {JSON, two, "", &errUnsupportedEncodingInMethod},
      {static_cast<Encoding>(4), two, "", &errInvalidEncoding},
      {static_cast<Encoding>(255), {}, "", &errInvalidEncoding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << int(c.e) << " " << c.want);
    const Result<std::string> got = Encode(c.e, c.bytes);
    if (c.err != nullptr) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Identity(), Error(*c.err).Identity());
    } else {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(EncodingTest, Decode) {
  struct Case {
    Encoding e;
    std::string text;
    std::vector<std::uint8_t> want;
    Error err;  // empty: success
  };
  // Several rows depend on the order of checks. Code 4 fails even with empty text, as the code is
  // tested first. "0x" is not empty text: under Hex it gives zero bytes, fewer than the four
  // checksum bytes. "0x 1" has an even number of characters after the prefix, so the space is
  // refused, not the length.
  const Case cases[] = {
      {HexNC, "0x01ab", {0x01, 0xab}, {}},
      {HexNC, "0xABcd", {0xab, 0xcd}, {}},
      {HexNC, "0x", {}, {}},
      {Hex, "0x616263f20015ad", {'a', 'b', 'c'}, {}},
      {HexC, "0x7852B855", {}, {}},
      // An empty text is no bytes for every valid code, checked before the code.
      {Hex, "", {}, {}},
      {HexNC, "", {}, {}},
      {HexC, "", {}, {}},
      {JSON, "", {}, {}},
      {JSON, "0x00", {}, errUnsupportedEncodingInMethod},
      {static_cast<Encoding>(4), "", {}, errInvalidEncoding},
      {static_cast<Encoding>(4), "0x00", {}, errInvalidEncoding},
      {HexNC, "0X01", {}, errMissingHexPrefix},
      {HexNC, "01ab", {}, errMissingHexPrefix},
      {Hex, "x01", {}, errMissingHexPrefix},
      {Hex, "0x", {}, errMissingChecksum},
      {Hex, "0x7852b8", {}, errMissingChecksum},
      {Hex, "0x7852b856", {}, errBadChecksum},
      {HexC, "0x626263f20015ad", {}, errBadChecksum},
      {HexNC, "0x1", {}, ErrHexLength},
      {HexNC, "0x0g", {}, ErrInvalidHexByte},
      {Hex, "0x 1", {}, ErrInvalidHexByte},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << int(c.e) << " \"" << c.text << "\"");
    const Result<std::vector<std::uint8_t>> got = Decode(c.e, c.text);
    if (c.err) {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(errors::Is(got.error(), c.err)) << got.error();
    } else {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.want);
    }
  }
}

// "0x00" decodes to one byte, too short for a checksum. The cb58 package has its own
// missing-checksum value, and the two must stay distinct for errors::Is.
TEST(EncodingTest, ChecksumErrorsAreNotCB58Values) {
  const auto got = Decode(Hex, "0x00");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), "input string is smaller than the checksum size");
  EXPECT_TRUE(errors::Is(got.error(), errMissingChecksum));
  EXPECT_FALSE(errors::Is(got.error(), cb58::ErrMissingChecksum));
}

// The buffer grows after the checks, so lengths 0 to 69 are covered, starting with no bytes. The
// cast wraps the values: i = 7 gives 259, stored as 3.
TEST(EncodingTest, RoundTripsEveryCode) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 70; ++i) {
    for (Encoding e : {Hex, HexNC, HexC}) {
      const auto text = Encode(e, bytes);
      ASSERT_TRUE(text.has_value());
      const auto back = Decode(e, *text);
      ASSERT_TRUE(back.has_value()) << *text;
      EXPECT_EQ(*back, bytes);
    }
    bytes.push_back(static_cast<std::uint8_t>(i * 37));
  }
}

TEST(EncodingTest, IntFormat) {
  struct Case {
    std::int64_t max;
    std::string want;
  };
  std::vector<Case> cases = {
      {std::numeric_limits<std::int64_t>::min(), "%01d"},
      {-1, "%01d"},
      {0, "%01d"},
      {1, "%01d"},
      {9, "%01d"},
      {10, "%02d"},
      {99, "%02d"},
      {100, "%03d"},
      {std::numeric_limits<std::int64_t>::max(), "%019d"},
  };
  // The decimal width is exact for every power of ten and its predecessor
  // below 10^15.
  std::int64_t p = 10;
  // Widths change at powers of ten, where rounding in the logarithm would show first. With digits
  // = 3, p is 100: 99 must give "%02d" and 100 "%03d". If log10(99 + 1) came out slightly above 2,
  // ceil would widen 99 to three.
  for (int digits = 2; digits <= 15; ++digits, p *= 10) {
    cases.push_back({p - 1, "%0" + std::to_string(digits - 1) + "d"});
    cases.push_back({p, "%0" + std::to_string(digits) + "d"});
  }
  for (const Case& c : cases) EXPECT_EQ(IntFormat(c.max), c.want) << c.max;
}

}  // namespace
}  // namespace tev::formatting
