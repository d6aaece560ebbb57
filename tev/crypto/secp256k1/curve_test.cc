/*
 * Checks the curve layer against known secp256k1 values: first parameters and curve membership,
 * then point multiplication at the edges of the scalar range, then the fixed-width byte forms. The
 * constant 2·G below serves both as an expected product and as an input point, which lets
 * multiplication be checked on a point other than G.
 */
#include "tev/crypto/secp256k1/curve.h"

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tev/crypto/secp256k1/testing_util.h"

namespace tev::secp256k1 {
namespace {

using CryptoPP::Integer;
using testing::FromHex;
using testing::IntegerBytes;
using testing::ToHex;

// 2·G in affine form, written out so that the expected product does not come from the code under
// test.
const Integer k2Gx("0xC6047F9441ED7D6D3045406E95C07CD85C778E4B8CEF3CA7ABAC09B95C709EE5");
const Integer k2Gy("0x1AE168FEA63DC339A3C58419466CEAEEF7F632653266D0E1236431A950CFE52A");

TEST(BitCurveTest, ParametersAreSecp256k1) {
  const BitCurve& c = theCurve();
  // The prime is rebuilt as 2^256 - 2^32 - 977, so a wrong digit in the stored value shows up
  // here.
  EXPECT_EQ(c.P, Integer::Power2(256) - Integer::Power2(32) - Integer(977));
  EXPECT_EQ(c.B, Integer(7));
  EXPECT_EQ(c.BitSize, 256);
  EXPECT_EQ(secp256k1N(), c.N);
  EXPECT_TRUE(c.IsOnCurve(c.Gx, c.Gy));
  EXPECT_TRUE(c.IsOnCurve(k2Gx, k2Gy));
  // For a given x only y and P - y satisfy the equation, so Gy + 1 must be refused.
  EXPECT_FALSE(c.IsOnCurve(c.Gx, c.Gy + 1));
  // A negative coordinate is reduced, not compared raw.
  EXPECT_TRUE(c.IsOnCurve(c.Gx, c.Gy - c.P));

  const CurveParams p = c.Params();
  EXPECT_EQ(p.N, c.N);
  EXPECT_EQ(p.Gy, c.Gy);
  EXPECT_EQ(p.BitSize, 256);
  EXPECT_TRUE(p.Name.empty());
}

TEST(BitCurveTest, ScalarMult) {
  const BitCurve& c = theCurve();
  auto scalar = [](const Integer& k) {
    const auto b = IntegerBytes(k);
    return std::vector<std::uint8_t>(b.begin(), b.end());
  };
  struct Case {
    const char* name;
    // A vector, so that scalars of 0, 1 and 32 bytes fit in one table.
    std::vector<std::uint8_t> k;
    std::optional<Point> want;
  };
  // N + 5 would give 5·G if scalars were reduced modulo N; expecting nothing proves they are
  // refused. N - 1 acts as -1, so its product is G mirrored: the same X, with Y = P - Gy.
  const Case cases[] = {
      {"zero", std::vector<std::uint8_t>(32), std::nullopt},
      {"empty scalar is zero", {}, std::nullopt},
      {"N", scalar(c.N), std::nullopt},
      {"above N", scalar(c.N + 5), std::nullopt},
      {"one", scalar(Integer::One()), Point{c.Gx, c.Gy}},
      {"N-1", scalar(c.N - 1), Point{c.Gx, c.P - c.Gy}},
      {"two, 32 bytes", scalar(Integer::Two()), Point{k2Gx, k2Gy}},
      {"two, 1 byte", {0x02}, Point{k2Gx, k2Gy}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto got = c.ScalarMult(c.Gx, c.Gy, tc.k);
    // Stops the test on a mismatch, so that past the `continue` both optionals are known to hold a
    // point.
    ASSERT_EQ(got.has_value(), tc.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->X, tc.want->X);
    EXPECT_EQ(got->Y, tc.want->Y);
    EXPECT_TRUE(c.IsOnCurve(got->X, got->Y));
  }
}

TEST(BitCurveTest, ScalarMultOfOtherPointsAndBaseMult) {
  const BitCurve& c = theCurve();
  // 3·(2G) == 6G == 2·(3G): multiplication of a point that is not G.
  const auto six_a = c.ScalarMult(k2Gx, k2Gy, std::vector<std::uint8_t>{3});
  const auto three = c.ScalarBaseMult(std::vector<std::uint8_t>{3});
  ASSERT_TRUE(six_a && three);
  const auto six_b = c.ScalarMult(three->X, three->Y, std::vector<std::uint8_t>{2});
  ASSERT_TRUE(six_b);
  EXPECT_EQ(six_a->X, six_b->X);
  EXPECT_EQ(six_a->Y, six_b->Y);
  // A point off the curve gives no point.
  EXPECT_FALSE(c.ScalarMult(c.Gx, c.Gy + 1, std::vector<std::uint8_t>{2}).has_value());
}

TEST(BitCurveTest, MarshalPadsAndTruncates) {
  const BitCurve& c = theCurve();
  // 0x0102 gets 30 zero bytes in front; 2^256 + 5 needs 33 bytes and loses its leading 01, leaving
  // 5.
  const auto m = c.Marshal(Integer(0x0102), Integer::Power2(256) + Integer(5));
  EXPECT_EQ(ToHex(m),
            "04"
            "0000000000000000000000000000000000000000000000000000000000000102"
            "0000000000000000000000000000000000000000000000000000000000000005");
}

TEST(PaddedBigBytesTest, Table) {
  struct Case {
    const char* name;
    Integer value;
    std::size_t n;
    std::string want;
  };
  // The cases sit around the switch at bit length / 8 >= n. 2^248 - 1 gives 31, below 32, and is
  // padded; 2^256 + 1 has 257 bits, gives 32, and comes out whole in 33 bytes.
  const Case cases[] = {
      {"one into 32", Integer::One(), 32, std::string(62, '0') + "01"},
      {"33-byte value into 32", Integer::Power2(256) + Integer(1), 32,
       "01" + std::string(62, '0') + "01"},
      {"full 32 bytes into 32", Integer::Power2(256) - 1, 32, std::string(64, 'f')},
      {"31 bytes into 32", Integer::Power2(248) - 1, 32, "00" + std::string(62, 'f')},
      {"zero into 0", Integer::Zero(), 0, ""},
      {"zero into 2", Integer::Zero(), 2, "0000"},
      {"seven bits into 1", Integer(0x7f), 1, "7f"},
      {"eight bits into 1", Integer(0x80), 1, "80"},
      {"nine bits into 1", Integer(0x100), 1, "0100"},
      {"nine bits into 3", Integer(0x100), 3, "000100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToHex(PaddedBigBytes(c.value, c.n)), c.want);
  }
}

}  // namespace
}  // namespace tev::secp256k1
