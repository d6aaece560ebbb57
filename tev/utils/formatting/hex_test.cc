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
