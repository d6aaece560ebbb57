/*
 * Checks the hashing functions against known digests, a known address and exact error texts.
 * Results are compared as lower-case hex, so a failure prints readable values. Array and vector
 * forms are tested side by side on the same input, and the conversions are tried with both fitting
 * and unfitting lengths.
 */
#include "tev/crypto/hashing/hashing.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tev::hashing {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string HexOf(std::span<const std::uint8_t> b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t c : b) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xf];
  }
  return out;
}

// Reads two digits at a time. A trailing odd digit is dropped, and `std::stoi` throws on a pair
// that does not start with a hex digit, so the literals passed in must be well formed.
std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(HashingTest, PublishedDigests) {
  struct Case {
    std::string_view input;
    std::string_view sha256;
    std::string_view ripemd160;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(HexOf(ComputeHash256Array(Bytes(c.input))), c.sha256);
    EXPECT_EQ(HexOf(ComputeHash256(Bytes(c.input))), c.sha256);
    EXPECT_EQ(HexOf(ComputeHash160Array(Bytes(c.input))), c.ripemd160);
    EXPECT_EQ(HexOf(ComputeHash160(Bytes(c.input))), c.ripemd160);
  }
}

TEST(HashingTest, ChecksumIsTheDigestTail) {
  // A default span has a null data pointer, unlike `Bytes("")`, so this also covers the substitute
  // pointer used for empty input. The expected text is the last four bytes of the empty input's
  // SHA-256.
  EXPECT_EQ(HexOf(Checksum({}, 4)), "7852b855");
  EXPECT_EQ(HexOf(Checksum(Bytes("abc"), 4)), "f20015ad");
  EXPECT_EQ(Checksum(Bytes("abc"), 0).size(), 0u);
  EXPECT_EQ(HexOf(Checksum(Bytes("abc"), 32)), HexOf(ComputeHash256Array(Bytes("abc"))));
  // One past the digest size is not enough to be special: 40 is clamped to 32 rather than refused.
  EXPECT_EQ(Checksum(Bytes("abc"), 40).size(), 32u);
}

TEST(HashingTest, AddressOfCompressedGenerator) {
  // The compressed public key of the secret scalar 1 and its well-known hash160.
  const std::vector<std::uint8_t> key =
      FromHex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  EXPECT_EQ(HexOf(PubkeyBytesToAddressArray(key)), "751e76e8199196d454941c45d1b3a323f1433bd6");
  EXPECT_EQ(HexOf(PubkeyBytesToAddress(key)), "751e76e8199196d454941c45d1b3a323f1433bd6");
}

TEST(HashingTest, ToHashChecksLength) {
  std::vector<std::uint8_t> b(32);
  // The bytes run from 1 to 32, all different, so a conversion that shifted, reordered or zeroed
  // some of them would show in the hex.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i + 1);

  const Result<Hash256> ok = ToHash256(b);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(HexOf(*ok), HexOf(b));
  const Result<Hash160> ok160 = ToHash160(std::span(b).first(20));
  ASSERT_TRUE(ok160.has_value());
  EXPECT_EQ(HexOf(*ok160), HexOf(std::span(b).first(20)));

  struct Case {
    std::size_t len;
    bool want256;
    std::string_view text;
  };
  // Lengths 20 and 32 each fit one conversion and are given here to the other, which shows that
  // the two sizes are not mixed up.
  const Case cases[] = {
      {31, true, "invalid hash length: expected 32 bytes but got 31"},
      {0, true, "invalid hash length: expected 32 bytes but got 0"},
      {20, true, "invalid hash length: expected 32 bytes but got 20"},
      {32, false, "invalid hash length: expected 20 bytes but got 32"},
      {21, false, "invalid hash length: expected 20 bytes but got 21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // `first` requires a length no greater than the span's 32 bytes, so a new case with a larger
    // one needs a longer `b`.
    const auto input = std::span<const std::uint8_t>(b).first(c.len);
    Error err;
    if (c.want256) {
      const Result<Hash256> r = ToHash256(input);
      ASSERT_FALSE(r.has_value());
      err = r.error();
    } else {
      const Result<Hash160> r = ToHash160(input);
      ASSERT_FALSE(r.has_value());
      err = r.error();
    }
    EXPECT_EQ(err.Text(), c.text);
    // The text alone would not prove that the sentinel is wrapped, and callers match on the
    // sentinel.
    EXPECT_TRUE(errors::Is(err, ErrInvalidHashLen));
  }
}

}  // namespace
}  // namespace tev::hashing
