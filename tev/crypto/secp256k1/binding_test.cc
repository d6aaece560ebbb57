/*
 * Tests recovery, compression and verification against keys and signatures made by the library
 * helpers and against the known generator point. Valid signatures are altered one part at a time,
 * which shows whether the binding's own checks or the library refuses them. Recovery takes a high
 * s while verification does not, and both sides of that difference are pinned here. The last tests
 * run the fatal paths in child processes and match the message printed before the abort.
 */
#include "tev/crypto/secp256k1/binding.h"

#include <array>
#include <cstdint>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tev/crypto/secp256k1/context.h"
#include "tev/crypto/secp256k1/curve.h"
#include "tev/crypto/secp256k1/ext.h"
#include "tev/crypto/secp256k1/testing_util.h"

namespace tev::secp256k1 {
namespace {

using testing::FromHex;
using testing::IntegerBytes;
using testing::LibraryPubkey;
using testing::LibrarySign;
using testing::ToArray;
using testing::ToHex;

const std::array<std::uint8_t, 32> kHash =
    ToArray<32>(FromHex("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"));
const std::array<std::uint8_t, 32> kSeckey =
    ToArray<32>(FromHex("31c2b6e1e7b0b9b8f0a5e6b2fdc5a16a9e52b8ac8c0f9d4b21ad5e7d8b8f1c42"));

TEST(RecoverPubkeyTest, RecoversTheSigner) {
  const auto sig = LibrarySign(kHash, kSeckey);
  const auto got = RecoverPubkey(kHash, sig);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, LibraryPubkey(kSeckey));
}

TEST(RecoverPubkeyTest, KeyOneRecoversTheGenerator) {
  std::array<std::uint8_t, 32> one{};
  // Scalars are big-endian, so this is the number 1. One times the generator is the generator,
  // which gives an expected value that does not depend on LibraryPubkey.
  one[31] = 1;
  const auto got = RecoverPubkey(kHash, LibrarySign(kHash, one));
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(ToHex(*got),
            "04"
            "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
            "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8");
}

// Bad input is answered with its error value, never by the library's fatal
// callback: recovery id 4 would abort the process if it reached the library.
TEST(RecoverPubkeyTest, BadInputGivesItsError) {
  const auto good = LibrarySign(kHash, kSeckey);
  // r and s must lie in 1 to N - 1, so N is the smallest value that is too large.
  const auto n = IntegerBytes(secp256k1N());
  // Copies the valid signature and applies one edit, so that a refusal can only come from that
  // edit.
  auto with = [&](auto edit) {
    std::vector<std::uint8_t> sig(good.begin(), good.end());
    edit(sig);
    return sig;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> msg;
    std::vector<std::uint8_t> sig;
    // A reference, because the error is matched to the sentinel object itself.
    const errors::Sentinel& want;
  };
  const std::vector<std::uint8_t> hash(kHash.begin(), kHash.end());
  // The length and recovery id rows are refused before the library is called. The ErrRecoverFailed
  // rows pass those checks, even the all-zero one since id 0 is valid, and fail inside the
  // library. The last three rows have two faults each and pin which one is reported.
  const Case cases[] = {
      {"31-byte hash", std::vector<std::uint8_t>(31), with([](auto&) {}), ErrInvalidMsgLen},
      {"33-byte hash", std::vector<std::uint8_t>(33), with([](auto&) {}), ErrInvalidMsgLen},
      {"64-byte signature", hash, with([](auto& s) { s.pop_back(); }), ErrInvalidSignatureLen},
      {"66-byte signature", hash, with([](auto& s) { s.push_back(0); }), ErrInvalidSignatureLen},
      {"recovery id 4", hash, with([](auto& s) { s[64] = 4; }), ErrInvalidRecoveryID},
      {"recovery id 27", hash, with([](auto& s) { s[64] = 27; }), ErrInvalidRecoveryID},
      {"all zero", hash, std::vector<std::uint8_t>(65), ErrRecoverFailed},
      {"r equal to N", hash, with([&](auto& s) { std::copy(n.begin(), n.end(), s.begin()); }),
       ErrRecoverFailed},
      {"s equal to N", hash, with([&](auto& s) { std::copy(n.begin(), n.end(), s.begin() + 32); }),
       ErrRecoverFailed},
      {"r zero", hash, with([](auto& s) { std::fill_n(s.begin(), 32, 0); }), ErrRecoverFailed},
      // The message length is checked before the signature.
      {"31-byte hash and 64-byte signature", std::vector<std::uint8_t>(31),
       with([](auto& s) { s.pop_back(); }), ErrInvalidMsgLen},
      {"33-byte hash and recovery id 4", std::vector<std::uint8_t>(33),
       with([](auto& s) { s[64] = 4; }), ErrInvalidMsgLen},
      {"empty hash and empty signature", {}, {}, ErrInvalidMsgLen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = RecoverPubkey(c.msg, c.sig);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(errors::Is(got.error(), c.want)) << got.error();
    // The two functions share their checks but call different library overloads, so each input
    // goes through both.
    const auto both = RecoverPubkeyWithCompressed(c.msg, c.sig);
    ASSERT_FALSE(both.has_value());
    EXPECT_TRUE(errors::Is(both.error(), c.want)) << both.error();
  }
}

// Both encodings come from the one recovered point: the uncompressed form is
// `RecoverPubkey`'s, the compressed one its re-encoding.
TEST(RecoverPubkeyTest, WithCompressedGivesBothFormsOfTheSigner) {
  for (const auto& seckey : {kSeckey, ToArray<32>(FromHex(std::string(63, '0') + "1"))}) {
    const auto sig = LibrarySign(kHash, seckey);
    const auto both = RecoverPubkeyWithCompressed(kHash, sig);
    ASSERT_TRUE(both.has_value()) << both.error();
    EXPECT_EQ(both->uncompressed, LibraryPubkey(seckey));
    // Re-encoding the uncompressed key must give the same 33 bytes, so the two forms cannot
    // describe different points.
    EXPECT_EQ(both->compressed, CompressUncompressed(both->uncompressed));
  }
}

// Recovery accepts a high s: (r, N - s) with the other parity recovers the
// same key.
TEST(RecoverPubkeyTest, HighSWithFlippedParityRecoversSameKey) {
  const auto sig = LibrarySign(kHash, kSeckey);
  const CryptoPP::Integer s(sig.data() + 32, 32);
  // s lies in 1 to N - 1, so N - s does too and fits in 32 bytes.
  const auto high_s = IntegerBytes(secp256k1N() - s);
  auto flipped = sig;
  std::copy(high_s.begin(), high_s.end(), flipped.begin() + 32);
  // Bit 0 of the recovery id is the parity of the Y of the signature's point. Negating s stands
  // for the negated point, whose parity is the opposite, so 0 and 1 swap, as do 2 and 3.
  flipped[64] ^= 1;
  // Guards against a test that passes only because nothing was changed.
  ASSERT_NE(flipped, sig);
  const auto got = RecoverPubkey(kHash, flipped);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, LibraryPubkey(kSeckey));
}

TEST(CompressPubkeyTest, ParityPrefixThenX) {
  const BitCurve& c = theCurve();
  const auto even = CompressPubkey(c.Gx, c.Gy);
  EXPECT_EQ(ToHex(even), "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  // (x, P - y) is the negated point, also on the curve with the same x. Gy is even and P is odd,
  // so P - Gy is odd and the prefix becomes 03.
  const auto odd = CompressPubkey(c.Gx, c.P - c.Gy);
  EXPECT_EQ(ToHex(odd), "0379be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  EXPECT_EQ(CompressUncompressed(c.Marshal(c.Gx, c.Gy)), even);
}

TEST(ReencodePubkeyTest, RoundTripsBothForms) {
  const auto uncompressed = LibraryPubkey(kSeckey);
  std::array<std::uint8_t, 33> compressed{};
  // The output size chooses the form: 33 bytes for compressed, 65 for uncompressed. The input may
  // be either.
  ASSERT_EQ(secp256k1_ext_reencode_pubkey(Context(), compressed, uncompressed), 1);
  // Y is big-endian in bytes 33 to 64, so the low bit of byte 64 is its parity.
  EXPECT_EQ(compressed[0], (uncompressed[64] & 1) != 0 ? 0x03 : 0x02);
  std::array<std::uint8_t, 65> back{};
  // The compressed form holds no Y, so the library has to compute it from X and the parity prefix.
  ASSERT_EQ(secp256k1_ext_reencode_pubkey(Context(), back, compressed), 1);
  EXPECT_EQ(back, uncompressed);
  std::array<std::uint8_t, 65> same{};
  ASSERT_EQ(secp256k1_ext_reencode_pubkey(Context(), same, uncompressed), 1);
  EXPECT_EQ(same, uncompressed);

  auto off_curve = uncompressed;
  // An X has at most two valid Y, y and P - y. Changing the lowest bit here gives neither, so the
  // result is 0 and not an abort.
  off_curve[64] ^= 1;
  EXPECT_EQ(secp256k1_ext_reencode_pubkey(Context(), compressed, off_curve), 0);
}

TEST(VerifyTest, AcceptsOnlyLowSForTheRightKey) {
  const auto sig = LibrarySign(kHash, kSeckey);  // the library signs with low s
  const auto pubkey = LibraryPubkey(kSeckey);
  // Verification takes r and s only, without the recovery id in byte 64.
  const std::span<const std::uint8_t, 64> rs(sig.data(), 64);
  EXPECT_EQ(secp256k1_ext_ecdsa_verify(Context(), rs, kHash, pubkey), 1);

  std::array<std::uint8_t, 33> compressed{};
  ASSERT_EQ(secp256k1_ext_reencode_pubkey(Context(), compressed, pubkey), 1);
  EXPECT_EQ(secp256k1_ext_ecdsa_verify(Context(), rs, kHash, compressed), 1);

  auto other_hash = kHash;
  other_hash[0] ^= 1;
  EXPECT_EQ(secp256k1_ext_ecdsa_verify(Context(), rs, other_hash, pubkey), 0);

  const CryptoPP::Integer s(sig.data() + 32, 32);
  // (r, N - s) satisfies the same ECDSA equation, but the library verifies only the lower of the
  // two s values. RecoverPubkey accepts this form.
  const auto high_s = IntegerBytes(secp256k1N() - s);
  std::array<std::uint8_t, 64> high{};
  std::copy_n(sig.begin(), 32, high.begin());
  std::copy(high_s.begin(), high_s.end(), high.begin() + 32);
  EXPECT_EQ(secp256k1_ext_ecdsa_verify(Context(), high, kHash, pubkey), 0);

  std::array<std::uint8_t, 64> overflow{};
  const auto n = IntegerBytes(secp256k1N());
  // r is N, just out of range, beside a valid s, so the refusal is due to r alone.
  std::copy(n.begin(), n.end(), overflow.begin());
  std::copy_n(sig.begin() + 32, 32, overflow.begin() + 32);
  EXPECT_EQ(secp256k1_ext_ecdsa_verify(Context(), overflow, kHash, pubkey), 0);

  // 64 bytes is the length of neither key form; it gives 0 like any other bad key.
  EXPECT_EQ(secp256k1_ext_ecdsa_verify(Context(), rs, kHash, std::span(pubkey).first(64)), 0);
}

class FatalStopTest : public ::testing::Test {
 protected:
  // In this style the death test's child runs the test program anew instead of continuing from a
  // bare fork, which suits a process that may have other threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FatalStopTest, LibraryMisuseStopsWithTheLibraryMessage) {
  auto sig = LibrarySign(kHash, kSeckey);
  // Calling the extension directly bypasses checkSignature. Through RecoverPubkey the same id
  // returns ErrInvalidRecoveryID and the process lives on.
  sig[64] = 4;
  std::array<std::uint8_t, 65> out{};
  EXPECT_DEATH(secp256k1_ext_ecdsa_recover(Context(), out, sig, kHash),
               "illegal argument: recid >= 0 && recid <= 3");
}

TEST_F(FatalStopTest, InternalErrorCallbackPrefixesTheMessage) {
  // The null `data` is fine, because the callback ignores it.
  EXPECT_DEATH(secp256k1ErrorCallback("boom", nullptr), "internal error: boom");
}

TEST_F(FatalStopTest, CompressingAPointOffTheCurveStops) {
  const BitCurve& c = theCurve();
  // Only Gy and P - Gy belong to Gx, so the re-encoding of Gy + 1 returns 0 and
  // CompressUncompressed stops the program.
  EXPECT_DEATH(CompressPubkey(c.Gx, c.Gy + 1), "libsecp256k1 error");
}

TEST_F(FatalStopTest, ScalarLongerThan32BytesStops) {
  const BitCurve& c = theCurve();
  // 33 bytes are 264 bits. ScalarMult tests the length, not the value, before it copies the scalar
  // to the end of a 32-byte buffer, where a longer one would start before the buffer.
  const std::vector<std::uint8_t> scalar(33, 1);
  EXPECT_DEATH(c.ScalarMult(c.Gx, c.Gy, scalar), "can't handle scalars > 256 bits");
}

}  // namespace
}  // namespace tev::secp256k1
