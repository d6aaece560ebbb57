// Key files: the pinned known answer, the primitives against their published
// vectors, sealing and opening, and every refusal from a crafted file.
#include "tev/crypto/keystore/key_file.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/errors/error.h"

namespace tev::keystore {
namespace {

using nlohmann::json;

constexpr std::string_view kDemoKeyText =
    "PridwfjDmi-2wF1Sacho3o3MgUSIo1pII8Ph78U5C8IYcOCdDZzt6sH7gRbht";
constexpr std::string_view kDemoAddress = "B9xuAcz5WneHeoaSi42ZgDjEGzMjmhP6u";
constexpr std::string_view kPassphrase = "correct staple, wrong horse";

// UnmarshalText gives an empty error on success, which counts as false. EXPECT only records a
// failure, so a test would still go on with whatever the key holds.
secp256k1::PrivateKey DemoKey() {
  secp256k1::PrivateKey key;
  EXPECT_FALSE(key.UnmarshalText(kDemoKeyText));
  return key;
}

secp256k1::PrivateKey OtherKey() {
  std::array<std::uint8_t, 32> bytes{};
  bytes[31] = 7;
  return secp256k1::ToPrivateKey(bytes).value();
}

// A file that cannot be opened gives an empty string and no error, so callers check for that.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

constexpr std::array<std::uint8_t, kSaltLen> kSalt = {1, 2,  3,  4,  5,  6,  7,  8,
                                                      9, 10, 11, 12, 13, 14, 15, 16};
constexpr std::array<std::uint8_t, kNonceLen> kNonce = {
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44};

// The demo key sealed under kPassphrase with the cheapest parameters.
std::string CheapFile(const secp256k1::PrivateKey& key = DemoKey()) {
  // With fixed inputs the document is the same at each call for one key; value() throws if sealing
  // fails.
  return SealWith(key, kPassphrase, kMinParams, kSalt, kNonce).value();
}

// The document with `edit` applied, written as the writer writes.
std::string Edited(const std::string& doc, const std::function<void(json&)>& edit) {
  // Parsing and writing again keeps the sorted names, two-space indentation and final line break
  // that Parse insists on. An edited document is thus refused for its edit and not for its form.
  json value = json::parse(doc);
  edit(value);
  return value.dump(2) + "\n";
}

// The file is the pinned bytes of the demo key under a fixed salt, nonce and
// passphrase at the default parameters, and opens to the demo key.
TEST(KeyFileTest, KnownAnswer) {
  const std::string pinned = ReadFile(TEV_KEYSTORE_TESTDATA "/known_answer.key");
  ASSERT_FALSE(pinned.empty());
  std::array<std::uint8_t, kSaltLen> salt{};
  std::array<std::uint8_t, kNonceLen> nonce{};
  // Salt bytes run from a0 to af and nonce bytes from 30 to 47, in hex; they must stay as they are
  // for the pinned file to match.
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0xa0 + i);
  for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<std::uint8_t>(0x30 + i);
  constexpr std::string_view kPinnedPassphrase = "known answer: sealed demo key";
  // Derives with the default parameters, 4 passes over 128 MiB, here and again in Unlock below. A
  // change of kInteractiveParams changes the written bytes and fails the comparison with the
  // pinned file.
  auto written = SealWith(DemoKey(), kPinnedPassphrase, kInteractiveParams, salt, nonce);
  ASSERT_TRUE(written.has_value()) << written.error().Text();
  // Comparing the whole text pins member names, order, spacing and hex case along with the
  // cryptography.
  EXPECT_EQ(*written, pinned);
  auto file = KeyFile::Parse(pinned);
  ASSERT_TRUE(file.has_value()) << file.error().Text();
  EXPECT_TRUE(file->Encrypted());
  EXPECT_EQ(file->Params(), kInteractiveParams);
  EXPECT_EQ(file->Address().String(), kDemoAddress);
  auto key = file->Unlock(kPinnedPassphrase);
  ASSERT_TRUE(key.has_value()) << key.error().Text();
  EXPECT_EQ(key->String(), kDemoKeyText);
}

// Argon2id (RFC 9106, version 0x13; the reference implementation's vector
// t=2, m=256 KiB, p=1, "password", "somesalt") and XChaCha20-Poly1305 (the
// draft's AEAD vector), through libsodium as the key store calls it.
TEST(KeyFileTest, PrimitivesMatchPublishedVectors) {
  // libsodium is called directly below, so it has to be initialised first; a true value here would
  // be an error.
  ASSERT_FALSE(SodiumReady());
  std::array<char, crypto_pwhash_argon2id_STRBYTES> encoded{};
  const std::string_view vector =
      "$argon2id$v=19$m=256,t=2,p=1$c29tZXNhbHQ$nf65EOgLrQMR/uIPnA4rEsF5h7TKyQwu9U1bMCHGi/4";
  // The array is zeroed and longer than the vector, so the copied text ends in a NUL, which the
  // verifying function needs.
  std::memcpy(encoded.data(), vector.data(), vector.size());
  EXPECT_EQ(crypto_pwhash_argon2id_str_verify(encoded.data(), "password", 8), 0);
  // One changed letter must fail, which shows that the check above does not accept just anything.
  EXPECT_NE(crypto_pwhash_argon2id_str_verify(encoded.data(), "passwore", 8), 0);

  std::array<unsigned char, 32> key{};
  std::array<unsigned char, 24> iv{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(0x80 + i);
  for (std::size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<unsigned char>(0x40 + i);
  const std::array<unsigned char, 12> ad = {0x50, 0x51, 0x52, 0x53, 0xc0, 0xc1,
                                            0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7};
  const std::string_view plain =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  // The combined form appends the 16-byte tag to a ciphertext as long as the plain text.
  std::vector<unsigned char> sealed(plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long len = 0;  // NOLINT: the library's type
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      sealed.data(), &len, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
      ad.data(), ad.size(), nullptr, iv.data(), key.data());
  std::string hex;
  for (unsigned char b : sealed) hex += fmt::format("{:02x}", b);
  // The last 32 digits, on a line of their own, are the tag; the rest is the ciphertext.
  EXPECT_EQ(hex,
            "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a8"
            "2f4eda7e39ae64c6708c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc3"
            "69488f76b2383565d3fff921f9664c97637da9768812f615c68b13b52e"
            "c0875924c1c7987947deafd8780acf49");
}

TEST(KeyFileTest, SealsAndOpens) {
  const std::string doc = Seal(DemoKey(), kPassphrase, kMinParams).value();
  // Neither the secret nor its text forms are in the file.
  EXPECT_EQ(doc.find(kDemoKeyText.substr(11)), std::string::npos);
  // Named so that the key outlives the loop below: a temporary in the loop's header could be gone
  // while its bytes are still being read.
  const secp256k1::PrivateKey demo = DemoKey();
  std::string secret_hex;
  for (std::uint8_t b : demo.Bytes()) secret_hex += fmt::format("{:02x}", b);
  EXPECT_EQ(doc.find(secret_hex), std::string::npos);
  auto file = KeyFile::Parse(doc);
  ASSERT_TRUE(file.has_value()) << file.error().Text();
  EXPECT_EQ(file->Params(), kMinParams);
  EXPECT_EQ(file->PublicKey(), DemoKey().PublicKey());
  EXPECT_EQ(file->Unlock(kPassphrase).value().String(), kDemoKeyText);
  // A fresh salt and nonce each time.
  EXPECT_NE(Seal(DemoKey(), kPassphrase, kMinParams).value(), doc);
}

// Both ends of the bounds derive and open, at the least memory.
TEST(KeyFileTest, BoundsThemselvesAreAccepted) {
  // The second set is 10 passes over 8 KiB. The upper memory bound, 1 GiB, is not derived here;
  // SealingRefusals and CraftedFilesAreRefused try one KiB above it.
  for (const KDFParams params : {kMinParams, KDFParams{kMaxParams.iterations, 8}}) {
    SCOPED_TRACE(params.iterations);
    auto doc = Seal(DemoKey(), kPassphrase, params);
    ASSERT_TRUE(doc.has_value()) << doc.error().Text();
    auto file = KeyFile::Parse(*doc);
    ASSERT_TRUE(file.has_value()) << file.error().Text();
    EXPECT_EQ(file->Params(), params);
    auto key = file->Unlock(kPassphrase);
    ASSERT_TRUE(key.has_value()) << key.error().Text();
    EXPECT_EQ(key->String(), kDemoKeyText);
  }
}

// Salt and nonce are each drawn afresh: a nonce used twice under one
// derived key would undo the cipher.
TEST(KeyFileTest, EachSealingDrawsItsOwnSaltAndNonce) {
  std::vector<std::string> nonces;
  std::vector<std::string> salts;
  for (int i = 0; i < 3; ++i) {
    const json doc = json::parse(Seal(DemoKey(), kPassphrase, kMinParams).value());
    nonces.push_back(doc["cipher"]["nonce"].get<std::string>());
    salts.push_back(doc["kdf"]["salt"].get<std::string>());
  }
  // 24 bytes are 48 digits. An all-zero nonce would mean the array kept its initial value; the
  // pair comparison alone would miss that if only one sealing did so.
  const std::string zero_nonce(kNonceLen * 2, '0');
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(nonces[i], zero_nonce);
    for (int j = i + 1; j < 3; ++j) {
      EXPECT_NE(nonces[i], nonces[j]);
      EXPECT_NE(salts[i], salts[j]);
    }
  }
}

TEST(KeyFileTest, PlainFilesStayReadable) {
  // The bare text, one final line break, and then blanks of the kinds Parse strips on both sides.
  for (const std::string& content : {std::string(kDemoKeyText), std::string(kDemoKeyText) + "\n",
                                     " \t\r\n" + std::string(kDemoKeyText) + "\r\n "}) {
    auto file = KeyFile::Parse(content);
    ASSERT_TRUE(file.has_value()) << file.error().Text();
    EXPECT_FALSE(file->Encrypted());
    EXPECT_EQ(file->Address().String(), kDemoAddress);
    // An empty passphrase works because Unlock returns the plain key without looking at it.
    EXPECT_EQ(file->Unlock("").value().String(), kDemoKeyText);
  }
  // The key parser reports no error for null, so this refusal comes from Parse's own check for a
  // scalar.
  EXPECT_TRUE(errors::Is(KeyFile::Parse("null\n").error(), ErrNoKey));
  // The text is compared whole, because Parse hands on the key parser's error without wrapping it.
  EXPECT_EQ(KeyFile::Parse("not a key").error().Text(), "private key missing PrivateKey- prefix");
}

TEST(KeyFileTest, SealingRefusals) {
  EXPECT_TRUE(errors::Is(Seal(DemoKey(), "", kMinParams).error(), ErrEmptyPassphrase));
  EXPECT_TRUE(errors::Is(Seal(secp256k1::PrivateKey(), kPassphrase, kMinParams).error(), ErrNoKey));
  // Each set breaks one bound by one: 0 and 11 passes around 1 to 10, and 7 and 1048577 KiB around
  // 8 to 1048576. The last asks for just over 1 GiB and is refused before that memory is taken.
  for (const KDFParams params : {KDFParams{0, 8}, KDFParams{1, 7}, KDFParams{11, 8},
                                 KDFParams{1, kMaxParams.memory_kib + 1}}) {
    EXPECT_TRUE(errors::Is(Seal(DemoKey(), kPassphrase, params).error(), ErrParamsOutOfBounds))
        << params.iterations << " " << params.memory_kib;
  }
}

// A file sealing `sealed_key` whose clear members name `named_key`: what only
// someone who knows the passphrase can make. The associated data is built
// here as the format document defines it: the clear members as compact JSON,
// keys in ascending order.
std::string Mismatched(const secp256k1::PrivateKey& sealed_key,
                       const secp256k1::PrivateKey& named_key) {
  // CheapFile gives the clear members for `named_key` under the fixed salt, nonce and cheapest
  // parameters; only its sealed part is replaced.
  json doc = json::parse(CheapFile(named_key));
  doc.erase("sealedKey");
  const std::string ad = doc.dump();
  std::array<unsigned char, 32> derived{};
  // Calls libsodium and not DeriveKey, so that the test does not share the code it checks.
  EXPECT_EQ(crypto_pwhash(derived.data(), derived.size(), kPassphrase.data(), kPassphrase.size(),
                          kSalt.data(), kMinParams.iterations,
                          std::size_t{kMinParams.memory_kib} * 1024, crypto_pwhash_ALG_ARGON2ID13),
            0);
  std::array<unsigned char, kSealedLen> sealed{};
  unsigned long long len = 0;  // NOLINT: the library's type
  crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &len, sealed_key.Bytes().data(), 32,
                                             reinterpret_cast<const unsigned char*>(ad.data()),
                                             ad.size(), nullptr, kNonce.data(), derived.data());
  std::string hex;
  for (unsigned char b : sealed) hex += fmt::format("{:02x}", b);
  // Put back only after `ad` was taken, since the associated data has no sealedKey.
  doc["sealedKey"] = hex;
  return doc.dump(2) + "\n";
}

// One row of CraftedFilesAreRefused. Exactly one of the two pointers is set: the loop reads
// parse_error first and takes a null there to mean that Parse must succeed and unlock_error holds
// the expected refusal.
struct Crafted {
  std::string name;
  std::string content;
  const errors::Sentinel* parse_error;   // refused by Parse, or
  const errors::Sentinel* unlock_error;  // by Unlock with the right passphrase
};

TEST(KeyFileTest, CraftedFilesAreRefused) {
  const std::string good = CheapFile();
  // The cases made from this file prove something only if it is accepted unedited.
  ASSERT_TRUE(KeyFile::Parse(good).has_value());
  // The associated data is exactly the compact clear members: the same
  // sealing made here opens.
  ASSERT_TRUE(KeyFile::Parse(Mismatched(DemoKey(), DemoKey()))->Unlock(kPassphrase).has_value());

  const secp256k1::PrivateKey other = OtherKey();
  const std::string other_pub = json::parse(CheapFile(other))["publicKey"];
  const std::string other_address = other.Address().String();
  const auto set = [&](const std::function<void(json&)>& edit) { return Edited(good, edit); };
  // The hex digit at `at` changed ('0' and '1' swap, others become '0').
  const auto flip_hex = [](const std::string& text, std::size_t at) {
    // The digit always changes and stays lower-case hex: "a1" at 1 becomes "a0", and "a0" becomes
    // "a1". The length is kept, so Parse accepts the result and the cipher has to notice.
    return text.substr(0, at) + (text.substr(at, 1) == "0" ? "1" : "0") + text.substr(at + 1);
  };
  // A case belongs to Unlock if its document is well formed and consistent, and to Parse
  // otherwise. Sealed digits 0 to 63 are the encrypted secret and 64 to 95 the tag, so digits 10
  // and 95 test one part each. For the bounds, 64 << 20 KiB is 64 GiB, and 2^64 - 1 still fits the
  // unsigned type, so it is refused as out of bounds and not as malformed. The size case pads with
  // blanks to 4096 + 1 bytes.
  const std::vector<Crafted> cases = {
      // Each clear member changed to another well-formed value: the cipher
      // notices (the associated data differ).
      {"salt changed", set([&](json& d) { d["kdf"]["salt"] = flip_hex(d["kdf"]["salt"], 3); }),
       nullptr, &ErrWrongPassphrase},
      {"nonce changed",
       set([&](json& d) { d["cipher"]["nonce"] = flip_hex(d["cipher"]["nonce"], 0); }), nullptr,
       &ErrWrongPassphrase},
      {"iterations changed", set([](json& d) { d["kdf"]["iterations"] = 2; }), nullptr,
       &ErrWrongPassphrase},
      {"memory changed", set([](json& d) { d["kdf"]["memoryKiB"] = 16; }), nullptr,
       &ErrWrongPassphrase},
      {"public key and address of another key", set([&](json& d) {
         // Both change together, because Parse refuses an address that is not the public key's; a
         // matching pair gets through to the cipher.
         d["publicKey"] = other_pub;
         d["address"] = other_address;
       }),
       nullptr, &ErrWrongPassphrase},
      {"sealed key changed", set([&](json& d) { d["sealedKey"] = flip_hex(d["sealedKey"], 10); }),
       nullptr, &ErrWrongPassphrase},
      {"tag changed", set([&](json& d) { d["sealedKey"] = flip_hex(d["sealedKey"], 95); }), nullptr,
       &ErrWrongPassphrase},
      {"sealed for another key", Mismatched(other, DemoKey()), nullptr, &ErrKeyMismatch},
      // Versions and names.
      {"version 2", set([](json& d) { d["version"] = 2; }), &ErrUnknownVersion, nullptr},
      {"version 0", set([](json& d) { d["version"] = 0; }), &ErrUnknownVersion, nullptr},
      {"version as text", set([](json& d) { d["version"] = "1"; }), &ErrMalformedKeyFile, nullptr},
      {"version missing", set([](json& d) { d.erase("version"); }), &ErrMalformedKeyFile, nullptr},
      {"another format", set([](json& d) { d["format"] = "other-key-file"; }), &ErrMalformedKeyFile,
       nullptr},
      {"another function", set([](json& d) { d["kdf"]["name"] = "scrypt"; }), &ErrMalformedKeyFile,
       nullptr},
      {"another cipher", set([](json& d) { d["cipher"]["name"] = "aes256gcm"; }),
       &ErrMalformedKeyFile, nullptr},
      {"two lanes", set([](json& d) { d["kdf"]["parallelism"] = 2; }), &ErrMalformedKeyFile,
       nullptr},
      // Members.
      {"unknown member", set([](json& d) { d["comment"] = "mine"; }), &ErrMalformedKeyFile,
       nullptr},
      {"unknown kdf member", set([](json& d) { d["kdf"]["pepper"] = "x"; }), &ErrMalformedKeyFile,
       nullptr},
      {"sealed key missing", set([](json& d) { d.erase("sealedKey"); }), &ErrMalformedKeyFile,
       nullptr},
      {"a member twice", "{\"publicKey\":\"00\"," + good.substr(1), &ErrMalformedKeyFile, nullptr},
      {"a member name with an escape",
       [&] {
         std::string s = good;
         // The quoted name is 11 characters long. The escape stands for the letter s, so the
         // decoded name is still sealedKey and only the raw text shows the difference.
         s.replace(s.find("\"sealedKey\""), 11, "\"\\u0073ealedKey\"");
         return s;
       }(),
       &ErrMalformedKeyFile, nullptr},
      {"nonce missing", set([](json& d) { d["cipher"].erase("nonce"); }), &ErrMalformedKeyFile,
       nullptr},
      {"address of another key", set([&](json& d) { d["address"] = other_address; }),
       &ErrMalformedKeyFile, nullptr},
      {"public key off the curve",
       set([](json& d) { d["publicKey"] = "02" + std::string(64, 'f'); }), &ErrMalformedKeyFile,
       nullptr},
      {"salt too short", set([](json& d) { d["kdf"]["salt"] = "00"; }), &ErrMalformedKeyFile,
       nullptr},
      {"upper-case hex", set([](json& d) {
         std::string s = d["sealedKey"];
         // toupper is undefined for negative char values, hence the cast to unsigned char. The
         // digits keep their value, so only the hex case is wrong.
         for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         d["sealedKey"] = s;
       }),
       &ErrMalformedKeyFile, nullptr},
      {"negative iterations", set([](json& d) { d["kdf"]["iterations"] = -1; }),
       &ErrMalformedKeyFile, nullptr},
      {"fractional memory", set([](json& d) { d["kdf"]["memoryKiB"] = 8.5; }), &ErrMalformedKeyFile,
       nullptr},
      // Parameters beyond the bounds, refused before any derivation.
      {"64 GiB of memory", set([](json& d) { d["kdf"]["memoryKiB"] = 64ull << 20; }),
       &ErrParamsOutOfBounds, nullptr},
      {"1 GiB and 1 KiB", set([](json& d) { d["kdf"]["memoryKiB"] = (1u << 20) + 1; }),
       &ErrParamsOutOfBounds, nullptr},
      {"2^64 - 1 KiB", set([](json& d) { d["kdf"]["memoryKiB"] = UINT64_MAX; }),
       &ErrParamsOutOfBounds, nullptr},
      {"11 iterations", set([](json& d) { d["kdf"]["iterations"] = 11; }), &ErrParamsOutOfBounds,
       nullptr},
      {"no iterations", set([](json& d) { d["kdf"]["iterations"] = 0; }), &ErrParamsOutOfBounds,
       nullptr},
      {"7 KiB", set([](json& d) { d["kdf"]["memoryKiB"] = 7; }), &ErrParamsOutOfBounds, nullptr},
      // Not the written form.
      {"compact", json::parse(good).dump(), &ErrMalformedKeyFile, nullptr},
      {"no final line break", good.substr(0, good.size() - 1), &ErrMalformedKeyFile, nullptr},
      {"a blank more", " " + good, &ErrMalformedKeyFile, nullptr},
      {"escaped letter",
       [&] {
         std::string s = good;
         // Replaces the first letter alone. The value still decodes to argon2id, so no check of
         // the value can catch it; the comparison with the written form is there for this.
         s.replace(s.find("argon2id"), 1, "\\u0061");
         return s;
       }(),
       &ErrMalformedKeyFile, nullptr},
      {"trailing bytes", good + "{}", &ErrMalformedKeyFile, nullptr},
      {"truncated", good.substr(0, good.size() / 2), &ErrMalformedKeyFile, nullptr},
      {"truncated before the last brace", good.substr(0, good.size() - 2), &ErrMalformedKeyFile,
       nullptr},
      {"empty object", "{}", &ErrMalformedKeyFile, nullptr},
      {"NUL inside",
       [&] {
         std::string s = good;
         // Overwrites the g of argon2id. std::string carries the NUL with its full length, so
         // Parse is given the whole document; JSON forbids raw control characters in a text.
         s[s.find("argon2id") + 2] = '\0';
         return s;
       }(),
       &ErrMalformedKeyFile, nullptr},
      {"4097 bytes", good + std::string(kMaxKeyFileBytes + 1 - good.size(), ' '),
       &ErrKeyFileTooLarge, nullptr},
  };
  for (const Crafted& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = KeyFile::Parse(c.content);
    if (c.parse_error != nullptr) {
      // ASSERT ends the whole test, so later cases do not run after such a failure; the trace
      // names the case.
      ASSERT_FALSE(file.has_value());
      EXPECT_TRUE(errors::Is(file.error(), *c.parse_error)) << file.error().Text();
      // Exactly one of the reading's error values: the size, version and
      // bounds refusals are not malformed files too.
      const bool alone = c.parse_error != &ErrMalformedKeyFile;
      EXPECT_EQ(errors::Is(file.error(), ErrMalformedKeyFile), !alone) << file.error().Text();
      continue;
    }
    ASSERT_TRUE(file.has_value()) << file.error().Text();
    auto key = file->Unlock(kPassphrase);
    ASSERT_FALSE(key.has_value());
    EXPECT_TRUE(errors::Is(key.error(), *c.unlock_error)) << key.error().Text();
  }
}

TEST(KeyFileTest, WrongPassphraseSaysSo) {
  auto file = KeyFile::Parse(CheapFile());
  ASSERT_TRUE(file.has_value());
  // An empty passphrase, a changed last letter and an added blank. The first has no refusal of its
  // own on opening, and the last shows that the passphrase is not trimmed.
  for (std::string_view wrong :
       {"", "correct staple, wrong horsf", "correct staple, wrong horse "}) {
    auto key = file->Unlock(wrong);
    ASSERT_FALSE(key.has_value());
    EXPECT_TRUE(errors::Is(key.error(), ErrWrongPassphrase));
    EXPECT_EQ(key.error().Text(), "wrong passphrase or damaged file");
  }
}

// Exactly the size bound is a key file; a byte more is not.
TEST(KeyFileTest, SizeBound) {
  const std::string plain = std::string(kDemoKeyText) + "\n";
  // Line breaks fill the file to 4096 bytes; Parse strips them, so the key itself still reads.
  const std::string at_bound = plain + std::string(kMaxKeyFileBytes - plain.size(), '\n');
  ASSERT_EQ(at_bound.size(), kMaxKeyFileBytes);
  EXPECT_TRUE(KeyFile::Parse(at_bound).has_value());
  // The added byte is a line break too, so only a size check made before trimming can refuse it.
  EXPECT_TRUE(errors::Is(KeyFile::Parse(at_bound + "\n").error(), ErrKeyFileTooLarge));
}

}  // namespace
}  // namespace tev::keystore
