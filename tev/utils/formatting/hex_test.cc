#include "tev/utils/formatting/hex.h"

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
