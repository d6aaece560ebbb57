/*
 * Pins the digest to known vectors, then shows that only the joined bytes count, not how they are
 * split.
 */
#include "tev/crypto/secp256k1/keccak.h"

#include <string_view>

#include <gtest/gtest.h>

#include "tev/crypto/secp256k1/testing_util.h"

namespace tev::secp256k1 {
namespace {

// Views the characters without copying, so the text must outlive the span; the literals used here
// do.
std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Published Keccak-256 vectors; SHA3-256 would give different digests
// (SHA3-256("") starts with a7ffc6f8).
TEST(Keccak256Test, KnownVectors) {
  // No parts and one empty part must agree, since both hash zero bytes.
  EXPECT_EQ(testing::ToHex(Keccak256({})),
            "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  EXPECT_EQ(testing::ToHex(Keccak256({Bytes("")})),
            "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  EXPECT_EQ(testing::ToHex(Keccak256({Bytes("abc")})),
            "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45");
}

TEST(Keccak256Test, PartsAreConcatenated) {
  // The empty middle part must add nothing to the digest.
  EXPECT_EQ(Keccak256({Bytes("a"), Bytes(""), Bytes("bc")}), Keccak256({Bytes("abc")}));
  EXPECT_NE(Keccak256({Bytes("ab")}), Keccak256({Bytes("abc")}));
}

}  // namespace
}  // namespace tev::secp256k1
