/*
 * Tests a private key from creation to destruction: which scalars are accepted, which texts parse,
 * how signing pairs with recovery, and what moving or destroying leaves in memory. Fixed scalars
 * pass through two small helpers into ToPrivateKey, while the round-trip and signing tests draw
 * random keys. Results are checked against the curve, hashing and CB58 code next to the key, so a
 * mistake in one layer shows up as a disagreement between two. Recovery goes through the
 * package-wide cache, which lives as long as the process.
 */
#include "tev/crypto/secp256k1/private_key.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/binding.h"
#include "tev/crypto/secp256k1/curve.h"
#include "tev/crypto/secp256k1/eth_address.h"
#include "tev/crypto/secp256k1/ext.h"
#include "tev/crypto/secp256k1/recover.h"
#include "tev/crypto/secp256k1/testing_util.h"

namespace tev::secp256k1 {
namespace {

using testing::FromHex;
using testing::IntegerBytes;
using testing::ToArray;
using testing::ToHex;

// Returns a vector rather than an array because the case table below mixes inputs of 0, 31, 32 and
// 33 bytes.
std::vector<std::uint8_t> ScalarBytes(const CryptoPP::Integer& v) {
  const auto b = IntegerBytes(v);
  return {b.begin(), b.end()};
}

// EXPECT_TRUE does not stop the test, so a refused scalar yields an empty key and the caller's own
// checks still run without dereferencing an error.
PrivateKey MustKey(const CryptoPP::Integer& d) {
  auto key = ToPrivateKey(ScalarBytes(d));
  EXPECT_TRUE(key.has_value());
  return key ? std::move(*key) : PrivateKey{};
}

TEST(ToPrivateKeyTest, ChecksInOrder) {
  const CryptoPP::Integer& n = secp256k1N();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string want_text;
  };
  // Inputs that break two rules fix the order of the checks: 33 zero bytes are both too long and
  // zero, and must report the length. N itself must be refused, so the upper bound is exclusive.
  const Case cases[] = {
      {"31 bytes", std::vector<std::uint8_t>(31, 1),
       "private key has unexpected length, expected 32"},
      {"33 bytes", std::vector<std::uint8_t>(33, 0),
       "private key has unexpected length, expected 32"},
      {"empty", {}, "private key has unexpected length, expected 32"},
      {"zero", std::vector<std::uint8_t>(32), "invalid private key, zero or negative"},
      {"N", ScalarBytes(n), "invalid private key, >=N"},
      {"all ones", std::vector<std::uint8_t>(32, 0xff), "invalid private key, >=N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto key = ToPrivateKey(c.bytes);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().Text(), c.want_text);
  }
  // Only the length error is a fixed value.
  EXPECT_TRUE(
      errors::Is(ToPrivateKey(std::vector<std::uint8_t>(31)).error(), errInvalidPrivateKeyLength));
  // The zero-scalar error is built anew with errors::New, so it must not match the length
  // sentinel.
  EXPECT_FALSE(
      errors::Is(ToPrivateKey(std::vector<std::uint8_t>(32)).error(), errInvalidPrivateKeyLength));
}

// Tries the smallest and largest valid scalars. (N-1)G equals -G, which keeps the X of G and
// negates Y; as the field prime is odd, negation flips the parity of Y, so the prefix goes from 02
// to 03 over the same X.
TEST(ToPrivateKeyTest, EdgesOfTheRange) {
  const BitCurve& c = theCurve();
  const PrivateKey one = MustKey(CryptoPP::Integer::One());
  EXPECT_EQ(ToHex(one.PublicKey().Bytes()), "02" + ToHex(IntegerBytes(c.Gx)));
  const PrivateKey last = MustKey(secp256k1N() - 1);
  EXPECT_EQ(ToHex(last.PublicKey().Bytes()), "03" + ToHex(IntegerBytes(c.Gx)));
  EXPECT_EQ(ToHex(last.Bytes()), ToHex(IntegerBytes(secp256k1N() - 1)));
}

// Key 1's public key is G; its native address is the well-known HASH160 of
// G's compressed form and its Ethereum-style address the well-known address
// of key 1.
TEST(PrivateKeyTest, AddressesOfKeyOne) {
  const PrivateKey one = MustKey(CryptoPP::Integer::One());
  EXPECT_EQ(ToHex(one.Address()), "751e76e8199196d454941c45d1b3a323f1433bd6");
  const PublicKey pub = one.PublicKey();
  EXPECT_EQ(pub.Address(), one.Address());
  EXPECT_EQ(pub.CompressedBytes(), ToArray(pub.Bytes()));
  EXPECT_EQ(PubkeyToAddress(pub).Hex(), "0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf");
  const ECDSAPublicKey point = pub.ToECDSA();
  EXPECT_EQ(point.Curve, &theCurve());
  EXPECT_EQ(point.X, theCurve().Gx);
  EXPECT_EQ(point.Y, theCurve().Gy);
  // The two overloads start from different forms, big integers and the stored key, and must agree.
  EXPECT_EQ(PubkeyToAddress(point), PubkeyToAddress(pub));
}

TEST(PrivateKeyTest, EmptyKey) {
  const PrivateKey empty;
  EXPECT_FALSE(empty.HasScalar());
  EXPECT_EQ(empty.String(), "null");
  EXPECT_EQ(empty.MarshalText(), "null");
  EXPECT_FALSE(empty.PublicKey().HasPoint());
  EXPECT_EQ(empty.PublicKey().String(), "null");
  // The hash has the right length, so signing gets past the length check and fails on the all-zero
  // scalar instead.
  const std::array<std::uint8_t, 32> hash{};
  EXPECT_FALSE(empty.SignHash(hash).has_value());
}

TEST(PrivateKeyTest, TextRoundTrip) {
  auto made = NewPrivateKey();
  ASSERT_TRUE(made.has_value()) << made.error();
  const PrivateKey& key = *made;
  const std::string text = key.String();
  ASSERT_TRUE(text.starts_with("PrivateKey-"));
  // 11 is the length of "PrivateKey-"; what follows must be plain CB58 of the 32 bytes.
  auto payload = cb58::Decode(std::string_view(text).substr(11));
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(ToHex(*payload), ToHex(key.Bytes()));
  EXPECT_EQ(key.MarshalText(), text);

  for (const std::string& form : {text, '"' + text + '"'}) {
    SCOPED_TRACE(form);
    PrivateKey parsed;
    // The streamed expression runs only when the assertion fails; it parses again just to print
    // the error.
    ASSERT_FALSE(parsed.UnmarshalText(form)) << parsed.UnmarshalText(form);
    EXPECT_EQ(ToHex(parsed.Bytes()), ToHex(key.Bytes()));
    EXPECT_EQ(parsed.Address(), key.Address());
    EXPECT_EQ(parsed.String(), text);
  }
}

TEST(PrivateKeyTest, UnmarshalTextRules) {
  const PrivateKey original = MustKey(CryptoPP::Integer(12345));
  const std::string zero_text =
      "PrivateKey-" + cb58::Encode(std::vector<std::uint8_t>(32)).value_or("");
  const std::string short_text =
      "PrivateKey-" + cb58::Encode(std::vector<std::uint8_t>(31, 1)).value_or("");
  const std::string good = original.String();
  std::string bad_checksum = good;
  // Both 'a' and 'b' are base58 digits, so the changed text still decodes and fails at the
  // checksum, not at the alphabet.
  bad_checksum.back() = bad_checksum.back() == 'a' ? 'b' : 'a';

  struct Case {
    const char* name;
    std::string text;
    std::string want_text;  // empty: success
  };
  // The quote cases follow from the order of steps in parsing. "null" is compared before quotes
  // are dropped, so the quoted form loses its quotes and then lacks the prefix. Quotes are dropped
  // only as a pair in a text of at least two characters, so a lone quote and a single leading
  // quote both stay and hide the prefix.
  const Case cases[] = {
      {"null leaves the key", "null", ""},
      {"quoted null", "\"null\"", "private key missing PrivateKey- prefix"},
      {"no prefix", "abc", "private key missing PrivateKey- prefix"},
      {"lone quote", "\"", "private key missing PrivateKey- prefix"},
      {"one quote only", '"' + good, "private key missing PrivateKey- prefix"},
      {"bad checksum", bad_checksum, "invalid input checksum"},
      {"zero scalar", zero_text, "invalid private key, zero or negative"},
      {"31-byte payload", short_text, "private key has unexpected length, expected 32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy, so a key altered by one case cannot affect the next.
    PrivateKey key = original;
    const Error err = key.UnmarshalText(c.text);
    EXPECT_EQ(err.Text(), c.want_text);
    // Failures and "null" leave the key as it was.
    EXPECT_EQ(ToHex(key.Bytes()), ToHex(original.Bytes()));
  }
  // An empty key must stay empty after failed parses, and the errors must match the sentinels by
  // identity, not just by text.
  PrivateKey key;
  EXPECT_TRUE(errors::Is(key.UnmarshalText(bad_checksum), cb58::ErrBadChecksum));
  EXPECT_TRUE(errors::Is(key.UnmarshalText(short_text), errInvalidPrivateKeyLength));
  EXPECT_EQ(key.String(), "null");
}

TEST(PrivateKeyTest, OverlongTextsAreRefusedBeforeDecoding) {
  PrivateKey key = MustKey(CryptoPP::Integer(7));
  const std::string before = key.String();
  // 4 MB of digits: the length error a full decoding would reach, the text
  // untouched; a character outside the alphabet: the decoder's own error.
  Error err = key.UnmarshalText("PrivateKey-" + std::string(4'000'000, '2'));
  EXPECT_EQ(err.Identity(), Error(errInvalidPrivateKeyLength).Identity()) << err.Text();
  // '0' is not in the base58 alphabet. Placed after four million valid digits, it is found only if
  // the whole text is checked; the alphabet error must then win over the length error.
  err = key.UnmarshalText("\"PrivateKey-" + std::string(4'000'000, '2') + "0\"");
  EXPECT_TRUE(errors::Is(err, cb58::ErrBase58Decoding));
  EXPECT_EQ(err.Text(), cb58::Decode("0").error().Text());
  // A valid text of 33 bytes, decoded or not, gives the same error.
  const std::string text33 = cb58::Encode(std::vector<std::uint8_t>(33, 0xff)).value();
  err = key.UnmarshalText("PrivateKey-" + text33);
  EXPECT_EQ(err.Identity(), Error(errInvalidPrivateKeyLength).Identity()) << err.Text();
  EXPECT_EQ(key.String(), before);
}

TEST(PrivateKeyTest, SignThenRecover) {
  auto made = NewPrivateKey();
  ASSERT_TRUE(made.has_value()) << made.error();
  const PrivateKey& key = *made;
  const std::vector<std::uint8_t> message = {0, 1, 2, 3, 4, 5};
  const auto sig = key.Sign(message);
  ASSERT_TRUE(sig.has_value()) << sig.error();
  // The recovery id is one of 0 to 3 and sits in the last byte, after r and s.
  EXPECT_LE((*sig)[64], 3);

  const auto digest = hashing::ComputeHash256Array(message);
  const auto recovered = RecoverPublicKeyFromHash(digest, *sig);
  ASSERT_TRUE(recovered.has_value()) << recovered.error();
  // The first dereference opens the Result, the second the shared pointer to the key.
  EXPECT_EQ(**recovered, key.PublicKey());
  EXPECT_EQ((*recovered)->Address(), key.Address());

  // SignHash of the digest is the same deterministic signature.
  const auto again = key.SignHash(digest);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *sig);
  // The library's verification, which demands a low s, accepts it.
  const PublicKey pub = key.PublicKey();
  // Only r and s, the first 64 bytes, are passed; the recovery id is not part of what is verified.
  EXPECT_EQ(secp256k1_ext_ecdsa_verify(Context(), std::span(*sig).first<64>(), digest, pub.Bytes()),
            1);

  const std::array<std::uint8_t, 31> short_hash{};
  const auto bad = key.SignHash(short_hash);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(errors::Is(bad.error(), ErrInvalidMsgLen));
}

TEST(PrivateKeyTest, NewKeysAreDistinctAndInRange) {
  auto a = NewPrivateKey();
  auto b = NewPrivateKey();
  ASSERT_TRUE(a.has_value() && b.has_value());
  // Two uniform draws coincide with a chance of about 1 in 2^256, so equal keys mean a broken
  // source.
  EXPECT_NE(ToHex(a->Bytes()), ToHex(b->Bytes()));
  for (const PrivateKey* k : {&*a, &*b}) {
    const CryptoPP::Integer d(k->Bytes().data(), 32);
    EXPECT_TRUE(d > 0 && d < secp256k1N());
    EXPECT_TRUE(ToPrivateKey(k->Bytes()).has_value());
  }
}

TEST(PrivateKeyTest, MoveLeavesTheSourceEmptyAndWiped) {
  PrivateKey source = MustKey(CryptoPP::Integer(777));
  const std::string text = source.String();
  PrivateKey target(std::move(source));
  EXPECT_EQ(target.String(), text);
  EXPECT_EQ(source.String(), "null");  // NOLINT: inspecting the moved-from key on purpose
  // 32 wiped bytes print as 64 zero digits; checking the text alone would test only the flag.
  EXPECT_EQ(ToHex(source.Bytes()), std::string(64, '0'));

  // Move assignment is written separately from the move constructor, so its clearing of the source
  // needs its own check.
  PrivateKey assigned;
  assigned = std::move(target);
  EXPECT_EQ(assigned.String(), text);
  EXPECT_EQ(target.String(), "null");  // NOLINT
}

// The secret must not survive in the key's storage after destruction.
TEST(PrivateKeyTest, DestructionWipesTheSecret) {
  const PrivateKey model = MustKey(
      CryptoPP::Integer("0x1122334455667788990011223344556677889900aabbccddeeff001122334455"));
  const std::array<std::uint8_t, 32> secret = ToArray(model.Bytes());
  // The key is built in a byte array that outlives it, so the memory can still be read once the
  // destructor has run.
  alignas(PrivateKey) std::array<unsigned char, sizeof(PrivateKey)> storage{};
  auto* key = new (storage.data()) PrivateKey(model);
  auto contains_secret = [&] {
    return std::search(storage.begin(), storage.end(), secret.begin(), secret.end()) !=
           storage.end();
  };
  // Shows that the search does find the secret in a live key; without this, the final check could
  // pass for the wrong reason.
  ASSERT_TRUE(contains_secret());
  // Called by hand because placement new has no matching delete; the array itself needs no
  // release.
  key->~PrivateKey();
  EXPECT_FALSE(contains_secret());
}

}  // namespace
}  // namespace tev::secp256k1
