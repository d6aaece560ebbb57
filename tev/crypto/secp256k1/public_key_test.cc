/*
 * Tests public keys built from uncompressed encodings, and checks that the Ethereum-style address
 * is the same from a stored key as from big-integer coordinates.
 */
#include "tev/crypto/secp256k1/public_key.h"

#include <array>

#include <gtest/gtest.h>

#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/secp256k1/curve.h"
#include "tev/crypto/secp256k1/eth_address.h"
#include "tev/crypto/secp256k1/keccak.h"
#include "tev/crypto/secp256k1/testing_util.h"

namespace tev::secp256k1 {
namespace {

using testing::ToHex;

TEST(PublicKeyTest, EmptyKeyIsNull) {
  const PublicKey empty;
  EXPECT_FALSE(empty.HasPoint());
  EXPECT_EQ(empty.String(), "null");
}

TEST(PublicKeyTest, FromUncompressed) {
  const BitCurve& c = theCurve();
  const auto g = c.Marshal(c.Gx, c.Gy);
  const auto key = PublicKey::FromUncompressed(g);
  ASSERT_TRUE(key.has_value()) << key.error();
  // G has an even Y, hence the prefix 02.
  EXPECT_EQ(ToHex(key->Bytes()), "02" + ToHex(std::span(g).subspan<1, 32>()));
  EXPECT_EQ(key->String(), cb58::Encode(key->Bytes()).value_or(""));

  auto off_curve = g;
  // Byte 64 is the last byte of Y; flipping its low bit keeps X but moves the point off the curve.
  off_curve[64] ^= 1;
  auto wrong_prefix = g;
  wrong_prefix[0] = 0x06;  // a hybrid encoding is not an uncompressed key
  for (const auto& bad : {off_curve, wrong_prefix}) {
    const auto got = PublicKey::FromUncompressed(bad);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Text(), "invalid recovered public key format");
  }
}

// A point whose X has a leading zero byte: the Ethereum-style address hashes X
// zero-padded to 32 bytes, exactly the bytes Marshal writes.
TEST(PubkeyToAddressTest, PadsShortCoordinates) {
  const BitCurve& c = theCurve();
  std::optional<Point> point;
  // About one point in 256 has an X with a leading zero byte, so the search should end long before
  // the limit.
  for (unsigned k = 1; k < 65536 && !point; ++k) {
    // The scalar is big-endian: k = 258 becomes the bytes 1 and 2.
    const std::array<std::uint8_t, 2> scalar{static_cast<std::uint8_t>(k >> 8),
                                             static_cast<std::uint8_t>(k)};
    auto p = c.ScalarBaseMult(scalar);
    if (p && p->X.ByteCount() < 32) point = std::move(p);
  }
  ASSERT_TRUE(point.has_value()) << "no small multiple of G with a short X";
  const auto marshalled = c.Marshal(point->X, point->Y);
  // Skips the 0x04 prefix and hashes the 64 coordinate bytes; the address is the last 20 of the
  // digest's 32.
  const auto digest = Keccak256({std::span(marshalled).subspan<1>()});
  const common::Address got = PubkeyToAddress(ECDSAPublicKey{&c, point->X, point->Y});
  EXPECT_EQ(ToHex(got), ToHex(std::span(digest).last<20>()));

  const auto key = PublicKey::FromUncompressed(marshalled);
  ASSERT_TRUE(key.has_value());
  // The stored coordinates must keep the leading zero too, or this hash would differ.
  EXPECT_EQ(PubkeyToAddress(*key), got);
}

}  // namespace
}  // namespace tev::secp256k1
