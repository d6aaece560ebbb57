/*
 * Checks the checksummed text form in both directions against fixed texts, then the error for each
 * way a text can be refused, and last the size limit of `Encode`. Expected errors are matched by
 * message and by the sentinels they wrap, because a base58 failure must be recognisable both as a
 * CB58 decoding error and by its own cause.
 */
#include "tev/crypto/cb58/cb58.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tev/crypto/cb58/base58.h"
#include "tev/crypto/cb58/lazy_buffer.h"

namespace tev::cb58 {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(CB58Test, KnownTextsRoundTrip) {
  struct Case {
    std::vector<std::uint8_t> payload;
    std::string_view text;
  };
  std::vector<std::uint8_t> address(20, 0);
  address[0] = 1;
  // An empty payload still gives a text, made of the four checksum bytes alone. Twenty zero bytes
  // give twenty "1"s before the checksum digits, while the address starts with byte 1 and so has
  // no leading "1".
  const Case cases[] = {
      {{}, "45PJLL"},
      {Bytes("abc"), "4h3cAa8JbE"},
      {std::vector<std::uint8_t>(20, 0), "111111111111111111116DBWJs"},
      {address, "6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto text = Encode(c.payload);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.text);
    const auto payload = Decode(c.text);
    ASSERT_TRUE(payload.has_value()) << payload.error();
    EXPECT_EQ(*payload, c.payload);
  }
}

TEST(CB58Test, DecodeErrors) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::vector<const errors::Sentinel*> is;
    std::string_view message;
  };
  // Length is judged on decoded bytes: "2g" has two characters but one byte. "111" falls short of
  // a checksum, while "1111" is an empty payload with a checksum of four zero bytes. Changing the
  // last 'E' to 'F' adds one to the number, which turns the final checksum byte from 0xad to 0xae;
  // changing the first digit alters the payload instead.
  const Case cases[] = {
      {"empty",
       "",
       {&ErrBase58Decoding, &ErrZeroLengthString},
       "base58 decoding error: zero length string"},
      {"outside alphabet",
       "4h3cAa8Jb0",
       {&ErrBase58Decoding, &ErrInvalidBase58Digit},
       "base58 decoding error: Invalid base58 digit ('0')"},
      {"high bit",
       "4h3c\xc3\xa9",
       {&ErrBase58Decoding, &ErrHighBitSet},
       "base58 decoding error: High-bit set on invalid digit"},
      {"one byte", "1", {&ErrMissingChecksum}, "input string is smaller than the checksum size"},
      {"three bytes",
       "111",
       {&ErrMissingChecksum},
       "input string is smaller than the checksum size"},
      {"one byte value",
       "2g",
       {&ErrMissingChecksum},
       "input string is smaller than the checksum size"},
      {"changed digit", "4h3cAa8JbF", {&ErrBadChecksum}, "invalid input checksum"},
      {"changed first digit", "5h3cAa8JbE", {&ErrBadChecksum}, "invalid input checksum"},
      {"checksum only, wrong", "1111", {&ErrBadChecksum}, "invalid input checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto payload = Decode(c.text);
    ASSERT_FALSE(payload.has_value());
    EXPECT_EQ(payload.error().Text(), c.message);
    for (const errors::Sentinel* s : c.is) EXPECT_TRUE(errors::Is(payload.error(), *s));
  }
}

// One byte past the limit is refused before anything is read: the buffer is
// mapped but never touched.
TEST(CB58Test, EncodeRefusesPayloadsPastTheLimit) {
  const testing::LazyBuffer buffer;
  if (!buffer.ok()) GTEST_SKIP() << "no 2 GiB of address space";
  // 2147483644 bytes, four fewer than the buffer holds, so the span stays inside the mapping.
  const auto encoded = Encode(buffer.first(MaxPayloadLen + 1));
  ASSERT_FALSE(encoded.has_value());
  EXPECT_EQ(encoded.error().Identity(), Error(errEncodingOverFlow).Identity());
}

}  // namespace
}  // namespace tev::cb58
