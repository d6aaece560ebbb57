#include "tev/utils/formatting/hex.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tev/crypto/cb58/lazy_buffer.h"
#include "tev/utils/formatting/encoding.h"

namespace tev::formatting {
namespace {

TEST(HexTest, EncodeAndDecode) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(HexEncode(bytes), "000fa0ff");
  EXPECT_EQ(HexEncode({}), "");
  const auto back = HexDecode("000FA0fF");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, bytes);
}

TEST(HexTest, DecodeErrors) {
  struct Case {
    std::string_view text;
    const errors::Sentinel* is;
    std::string_view message;
  };
  const Case cases[] = {
      {"abc", &ErrHexLength, "odd length hex string"},
      {"0g", &ErrInvalidHexByte, "invalid hex byte: 0x67"},
      {"ab\xff", &ErrInvalidHexByte, "invalid hex byte: 0xff"},
      // A bad digit is reported before an odd length.
      {"abz", &ErrInvalidHexByte, "invalid hex byte: 0x7a"},
      {"-1", &ErrInvalidHexByte, "invalid hex byte: 0x2d"},
  };
  for (const Case& c : cases) {
    const auto got = HexDecode(c.text);
    ASSERT_FALSE(got.has_value()) << c.message;
    EXPECT_EQ(got.error().Text(), c.message);
    EXPECT_TRUE(errors::Is(got.error(), *c.is));
  }
}

// The one decoder under each form the text forms use: which fault it finds
// first, the character it names, and the bytes of what it accepts.
TEST(HexTest, DecodeHexFindsTheFirstFaultOfEachForm) {
  struct Case {
    std::string_view name;
    const HexForm* form;
    std::string_view text;
    HexFault fault;
    unsigned char refused = 0;
    std::vector<std::uint8_t> bytes = {};
  };
  const Case cases[] = {
      {"bare, both cases", &kBareHex, "00fFaA09", HexFault::kNone, 0, {0x00, 0xff, 0xaa, 0x09}},
      {"bare, empty", &kBareHex, "", HexFault::kNone},
      {"bare, odd", &kBareHex, "abc", HexFault::kOddLength},
      {"bare, a bad digit before an odd length", &kBareHex, "abz", HexFault::kNotDigit, 'z'},
      {"bare takes no prefix", &kBareHex, "0x12", HexFault::kNotDigit, 'x'},
      {"bare, a blank", &kBareHex, " 12", HexFault::kNotDigit, ' '},
      {"bare, a byte past ASCII", &kBareHex,
       "ab\xff"
       "0",
       HexFault::kNotDigit, 0xff},
      {"bare, the letter after f", &kBareHex, "0g", HexFault::kNotDigit, 'g'},
      {"lower, lower", &kBareLowerHex, "beef", HexFault::kNone, 0, {0xbe, 0xef}},
      {"lower, an upper-case digit", &kBareLowerHex, "bEef", HexFault::kUpperCase, 'E'},
      {"lower, an upper-case letter that is no digit", &kBareLowerHex, "bGef", HexFault::kNotDigit,
       'G'},
      {"prefixed, no digits", &kPrefixedLowerHex, "0x", HexFault::kNone},
      {"prefixed, bytes", &kPrefixedLowerHex, "0x0aff", HexFault::kNone, 0, {0x0a, 0xff}},
      {"prefixed, empty", &kPrefixedLowerHex, "", HexFault::kMissingPrefix},
      {"prefixed, no prefix", &kPrefixedLowerHex, "0aff", HexFault::kMissingPrefix},
      {"prefixed, upper-case prefix", &kPrefixedLowerHex, "0X0aff", HexFault::kMissingPrefix},
      {"prefixed, half a prefix", &kPrefixedLowerHex, "0", HexFault::kMissingPrefix},
      {"prefixed, upper case before odd", &kPrefixedLowerHex, "0xAbc", HexFault::kUpperCase, 'A'},
      {"prefixed, odd", &kPrefixedLowerHex, "0xabc", HexFault::kOddLength},
      {"prefixed, a second prefix", &kPrefixedLowerHex, "0x0x", HexFault::kNotDigit, 'x'},
      {"quantity, odd is fine", &kQuantityHex, "0xabc", HexFault::kNone},
      {"quantity, upper case", &kQuantityHex, "0xaBc", HexFault::kUpperCase, 'B'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HexFinding checked = CheckHex(c.text, *c.form);
    EXPECT_EQ(checked.fault, c.fault);
    EXPECT_EQ(checked.refused, c.refused);
    if (c.fault != HexFault::kMissingPrefix) {
      EXPECT_EQ(checked.digits, c.text.substr(c.form->prefix.size()));
    }
    if (!c.form->pairs) continue;
    std::vector<std::uint8_t> out(3, 0xee);
    const HexFinding decoded = DecodeHex(c.text, *c.form, out);
    EXPECT_EQ(decoded.fault, c.fault);
    if (decoded.ok()) {
      EXPECT_EQ(out, c.bytes);
    }
  }
}

// Into a buffer of a fixed size: the length is checked after the digits and
// their parity, and is its own fault.
TEST(HexTest, DecodeHexIntoAFixedBuffer) {
  struct Case {
    std::string_view text;
    HexFault fault;
  };
  const Case cases[] = {
      {"beef", HexFault::kNone},          {"be", HexFault::kWrongLength},
      {"beefed", HexFault::kWrongLength}, {"", HexFault::kWrongLength},
      {"bee", HexFault::kOddLength},      {"bexf", HexFault::kNotDigit},
      {"bexfed", HexFault::kNotDigit},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 2> out{};
    EXPECT_EQ(DecodeHex(c.text, kBareHex, out).fault, c.fault) << c.text;
    if (c.fault == HexFault::kNone) {
      EXPECT_EQ(out, (std::array<std::uint8_t, 2>{0xbe, 0xef}));
    }
  }
  // A quantity form has no byte length to meet: into bytes, odd is still odd.
  std::vector<std::uint8_t> out;
  EXPECT_EQ(DecodeHex("0xabc", kQuantityHex, out).fault, HexFault::kOddLength);
}

// The checksummed forms refuse one byte past their limit before reading
// anything (the buffer is mapped but never touched); the plain form has no
// such limit and is not tried at this size.
// Decoding into a buffer the caller holds: a reused vector, or exactly a
// span; the same errors as HexDecode, and a span's size is the length asked.
TEST(HexTest, DecodeIntoTheCallersBuffer) {
  std::vector<std::uint8_t> reused(64, 0xee);
  ASSERT_FALSE(HexDecodeInto("0aFf", reused));
  EXPECT_EQ(reused, (std::vector<std::uint8_t>{0x0a, 0xff}));
  EXPECT_TRUE(errors::Is(HexDecodeInto("0aF", reused), ErrHexLength));
  EXPECT_TRUE(errors::Is(HexDecodeInto("0g", reused), ErrInvalidHexByte));

  std::array<std::uint8_t, 2> exact{};
  ASSERT_FALSE(HexDecodeTo("beef", exact));
  EXPECT_EQ(exact, (std::array<std::uint8_t, 2>{0xbe, 0xef}));
  for (const std::string_view wrong : {"be", "beefed", ""}) {
    EXPECT_TRUE(errors::Is(HexDecodeTo(wrong, exact), ErrHexLength)) << wrong;
  }
  EXPECT_TRUE(errors::Is(HexDecodeTo("bexf", exact), ErrInvalidHexByte));
}

TEST(HexTest, ChecksummedEncodingsRefusePayloadsPastTheLimit) {
  const testing::LazyBuffer buffer;
  if (!buffer.ok()) GTEST_SKIP() << "no 2 GiB of address space";
  for (const Encoding e : {Hex, HexC}) {
    const auto encoded = Encode(e, buffer.first(MaxChecksumPayloadLen + 1));
    ASSERT_FALSE(encoded.has_value());
    EXPECT_EQ(encoded.error().Identity(), Error(errEncodingOverFlow).Identity());
  }
}

}  // namespace
}  // namespace tev::formatting
