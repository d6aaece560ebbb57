/*
 * Checks the keystore reader and writer against fixed documents, against each other and against
 * damaged input. The fixed documents pin the format itself, since a writer and a reader that
 * shared one mistake would still agree with each other. The refusal tests mostly start from
 * `Edited`, which writes a valid document for the fixed key, changes it as JSON and hands back the
 * text. Faults that a JSON object cannot hold are spliced into that text instead. Documents made
 * here use cheap derivation parameters; the fixed ones carry their own, costlier ones.
 */
#include "tev/crypto/keystore/keystore_v3.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tev/crypto/secp256k1/eth_address.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/utils/formatting/encoding.h"

namespace tev::keystore {
namespace {

using Json = nlohmann::json;

// 64 lower-case hex digits without a "0x" prefix, the form `KeyHex` returns, so the two compare as
// plain text.
constexpr std::string_view kVectorKey =
    "7a28b5ba57c53603b0b07b56bba752f7784bf506fa95edc395f5cf6c7514fe9d";

// The format's two published examples, password "testpassword".
constexpr std::string_view kPBKDF2Vector = R"({
    "crypto" : {
        "cipher" : "aes-128-ctr",
        "cipherparams" : {
            "iv" : "6087dab2f9fdbbfaddc31a909735c1e6"
        },
        "ciphertext" : "5318b4d5bcd28de64ee5559e671353e16f075ecae9f99c7a79a38af5f869aa46",
        "kdf" : "pbkdf2",
        "kdfparams" : {
            "c" : 262144,
            "dklen" : 32,
            "prf" : "hmac-sha256",
            "salt" : "ae3cd4e7013836a3df6bd7241b12db061dbe2c6785853cce422d148a624ce0bd"
        },
        "mac" : "517ead924a9d0dc3124507e3393d175ce3ff7c1e96529c6c555ce9e51205e9b2"
    },
    "id" : "3198bc9c-6672-5ab3-d995-4942343ae5b6",
    "version" : 3
})";

// With r = 1 and p = 8 this needs 128 * 1 * 2^18 bytes, 32 MiB, and 2^21 units of work, inside
// both scrypt bounds. The id is the same as in the PBKDF2 document, so one expectation serves
// both.
constexpr std::string_view kScryptVector = R"({
    "crypto" : {
        "cipher" : "aes-128-ctr",
        "cipherparams" : {
            "iv" : "83dbcc02d8ccb40e466191a123791e0e"
        },
        "ciphertext" : "d172bf743a674da9cdad04534d56926ef8358534d458fffccd4e6ad2fbde479c",
        "kdf" : "scrypt",
        "kdfparams" : {
            "dklen" : 32,
            "n" : 262144,
            "r" : 1,
            "p" : 8,
            "salt" : "ab0c7876052600dd703518d6fc3fe8984592145b591fc8fb5c6d43190334ba19"
        },
        "mac" : "2103ac29920d71da29f15d75b4a16dbe95cfd7ff8faea1056c33131d846e3097"
    },
    "id" : "3198bc9c-6672-5ab3-d995-4942343ae5b6",
    "version" : 3
})";

// Cheap parameters for documents made in the tests.
constexpr KeystoreParams kCheapScrypt{.kdf = KeystoreKDF::kScrypt, .n = 1024, .r = 8, .p = 1};
// n, r and p stay 0 here. The round trip compares whole `KeystoreParams`, so the reader must leave
// the fields of the other function at 0 too.
constexpr KeystoreParams kCheapPBKDF2{.kdf = KeystoreKDF::kPBKDF2, .c = 1000};

std::string KeyHex(const secp256k1::PrivateKey& key) {
  // `substr(2)` drops the "0x". If encoding failed, the empty text makes `substr` throw, so a
  // failure cannot pass as two equal empty strings.
  return formatting::Encode(formatting::HexNC, key.Bytes()).value_or("").substr(2);
}

secp256k1::PrivateKey VectorKey() {
  auto bytes = formatting::Decode(formatting::HexNC, "0x" + std::string(kVectorKey));
  // `value()` throws when there is no value, so a broken constant stops the test here instead of
  // looking like a keystore failure.
  return secp256k1::ToPrivateKey(bytes.value()).value();
}

TEST(KeystoreV3Test, PublishedVectorsDecryptToTheirKey) {
  for (const auto& [name, doc, kdf] : {std::tuple{"pbkdf2", kPBKDF2Vector, KeystoreKDF::kPBKDF2},
                                       std::tuple{"scrypt", kScryptVector, KeystoreKDF::kScrypt}}) {
    SCOPED_TRACE(name);
    auto ks = KeystoreV3::Parse(doc);
    ASSERT_TRUE(ks.has_value()) << ks.error();
    EXPECT_EQ(ks->Params().kdf, kdf);
    EXPECT_EQ(ks->ID(), "3198bc9c-6672-5ab3-d995-4942343ae5b6");
    EXPECT_FALSE(ks->Address().has_value());
    auto key = ks->Decrypt("testpassword");
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_EQ(KeyHex(*key), kVectorKey);
    // The same parsed document is asked twice: `Decrypt` is const, and an earlier success must not
    // let a wrong password through.
    EXPECT_TRUE(errors::Is(ks->Decrypt("testpassword!").error(), ErrWrongPassword));
  }
}

TEST(KeystoreV3Test, ExportedDocumentsReadBackUnderBothKDFs) {
  const secp256k1::PrivateKey key = secp256k1::NewPrivateKey().value();
  for (const KeystoreParams& params : {kCheapScrypt, kCheapPBKDF2}) {
    auto doc = EncryptKeystore(key, "correct horse", params);
    ASSERT_TRUE(doc.has_value()) << doc.error();
    auto ks = KeystoreV3::Parse(*doc);
    ASSERT_TRUE(ks.has_value()) << ks.error();
    EXPECT_EQ(ks->Params(), params);
    ASSERT_TRUE(ks->Address().has_value());
    // The address is computed afresh from the public key, so this does not merely compare the
    // document with itself.
    EXPECT_TRUE(std::ranges::equal(*ks->Address(), secp256k1::PubkeyToAddress(key.PublicKey())));
    auto back = ks->Decrypt("correct horse");
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(KeyHex(*back), KeyHex(key));
    EXPECT_TRUE(errors::Is(ks->Decrypt("correct horsE").error(), ErrWrongPassword));
  }
  // Fresh salt, IV and id each time.
  auto a = Json::parse(EncryptKeystore(key, "pw", kCheapPBKDF2).value());
  auto b = Json::parse(EncryptKeystore(key, "pw", kCheapPBKDF2).value());
  EXPECT_NE(a["id"], b["id"]);
  // Key and password are the same both times. The ciphertext differs because the salt changes the
  // derived key and the IV changes the counter's start; in CTR mode, repeating both would repeat
  // the keystream.
  EXPECT_NE(a["crypto"]["ciphertext"], b["crypto"]["ciphertext"]);
  EXPECT_NE(a["crypto"]["kdfparams"]["salt"], b["crypto"]["kdfparams"]["salt"]);
}

TEST(KeystoreV3Test, WriterRefusesWhatTheReaderWould) {
  const secp256k1::PrivateKey key = secp256k1::NewPrivateKey().value();
  EXPECT_TRUE(errors::Is(EncryptKeystore(key, "", kCheapScrypt).error(), ErrEmptyPassphrase));
  EXPECT_TRUE(
      errors::Is(EncryptKeystore(secp256k1::PrivateKey{}, "pw", kCheapScrypt).error(), ErrNoKey));
  // 128 * 8 * 2^30 bytes is 1 TiB, against a bound of 1 GiB. Password and key are good here, so
  // only the parameters can be the reason.
  EXPECT_TRUE(errors::Is(
      EncryptKeystore(key, "pw", {.kdf = KeystoreKDF::kScrypt, .n = 1u << 30, .r = 8, .p = 1})
          .error(),
      ErrKeystoreCostTooHigh));
}

// A document made by the writer, changed by `edit`.
std::string Edited(void (*edit)(Json&)) {
  // A fixed key, so that a test can compare what it decrypts from an edited document with
  // `kVectorKey`.
  const secp256k1::PrivateKey key = VectorKey();
  Json doc = Json::parse(EncryptKeystore(key, "pw", kCheapScrypt).value());
  edit(doc);
  // `dump` writes compact text that starts with the opening brace; the case with a repeated member
  // relies on that when it cuts off the first character.
  return doc.dump();
}

TEST(KeystoreV3Test, CostlyParametersAreRefusedBeforeAnyDerivation) {
  struct Case {
    const char* name;
    void (*edit)(Json&);
  };
  // The base document has n = 1024, r = 8, p = 1. With r = 2^60, 128 * r * n is 2^77, which wraps
  // to 0 in 64 bits and would look free if multiplied unchecked; n = 2^63 wraps to 0 likewise, and
  // is still a power of two. With p = 2^40 memory stays at 1 MiB, so only the work bound, 2^53
  // against 2^24, can refuse it.
  const Case cases[] = {
      // 128 * 1 * 2^29 bytes: 64 GiB.
      {"64 GiB of scrypt memory",
       [](Json& d) {
         d["crypto"]["kdfparams"]["n"] = 1ull << 29;
         d["crypto"]["kdfparams"]["r"] = 1;
       }},
      {"r large enough to overflow 128 * r * n",
       [](Json& d) { d["crypto"]["kdfparams"]["r"] = 1ull << 60; }},
      {"n at the top of 64 bits", [](Json& d) { d["crypto"]["kdfparams"]["n"] = 1ull << 63; }},
      {"p beyond the work bound", [](Json& d) { d["crypto"]["kdfparams"]["p"] = 1ull << 40; }},
      {"PBKDF2 iterations beyond the bound",
       [](Json& d) {
         d["crypto"]["kdf"] = "pbkdf2";
         // The whole object is replaced, as scrypt's members would be unknown under PBKDF2. The
         // right side is built first, so the old salt is still there to copy. 2^32 would become 0
         // if cut to 32 bits.
         d["crypto"]["kdfparams"] = {{"c", 1ull << 32},
                                     {"dklen", 32},
                                     {"prf", "hmac-sha256"},
                                     {"salt", d["crypto"]["kdfparams"]["salt"]}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing derives nothing; a refused document leaves nothing to decrypt
    // (bench/keystore_v3_bench.cc times the refusal).
    auto ks = KeystoreV3::Parse(Edited(c.edit));
    // Fatal, because `error()` may not be read from a result that holds a value.
    ASSERT_FALSE(ks.has_value());
    EXPECT_TRUE(errors::Is(ks.error(), ErrKeystoreCostTooHigh)) << ks.error();
  }
}

TEST(KeystoreV3Test, StrictReading) {
  struct Case {
    const char* name;
    void (*edit)(Json&);
    const errors::Sentinel* want;
  };
  // The wanted error separates a sound document of an unsupported kind (version 4, another cipher)
  // from a badly formed one (the version as a text, a missing member).
  const Case cases[] = {
      {"version 4", [](Json& d) { d["version"] = 4; }, &ErrUnknownKeystoreVersion},
      {"version as a text", [](Json& d) { d["version"] = "3"; }, &ErrMalformedKeystore},
      {"version missing", [](Json& d) { d.erase("version"); }, &ErrMalformedKeystore},
      {"unknown member", [](Json& d) { d["name"] = "x"; }, &ErrMalformedKeystore},
      {"crypto member missing", [](Json& d) { d["crypto"].erase("mac"); }, &ErrMalformedKeystore},
      {"capitalised Crypto",
       [](Json& d) {
         d["Crypto"] = d["crypto"];
         d.erase("crypto");
       },
       &ErrMalformedKeystore},
      {"unknown kdfparams member", [](Json& d) { d["crypto"]["kdfparams"]["x"] = 1; },
       &ErrMalformedKeystore},
      {"unknown cipherparams member", [](Json& d) { d["crypto"]["cipherparams"]["tag"] = "00"; },
       &ErrMalformedKeystore},
      {"other cipher", [](Json& d) { d["crypto"]["cipher"] = "aes-128-cbc"; },
       &ErrUnsupportedKeystore},
      {"other kdf", [](Json& d) { d["crypto"]["kdf"] = "argon2"; }, &ErrUnsupportedKeystore},
      {"dklen 16", [](Json& d) { d["crypto"]["kdfparams"]["dklen"] = 16; }, &ErrMalformedKeystore},
      {"n not a power of two", [](Json& d) { d["crypto"]["kdfparams"]["n"] = 1000; },
       &ErrMalformedKeystore},
      {"r zero", [](Json& d) { d["crypto"]["kdfparams"]["r"] = 0; }, &ErrMalformedKeystore},
      {"negative p", [](Json& d) { d["crypto"]["kdfparams"]["p"] = -1; }, &ErrMalformedKeystore},
      {"upper-case mac",
       [](Json& d) {
         std::string mac = d["crypto"]["mac"];
         // Only the letters a to f change, so the MAC keeps its value and just its spelling is
         // refused.
         for (char& ch : mac) ch = static_cast<char>(std::toupper(ch));
         d["crypto"]["mac"] = mac;
       },
       &ErrMalformedKeystore},
      {"short iv", [](Json& d) { d["crypto"]["cipherparams"]["iv"] = "00ff"; },
       &ErrMalformedKeystore},
      {"ciphertext of 33 bytes",
       [](Json& d) { d["crypto"]["ciphertext"] = std::string(d["crypto"]["ciphertext"]) + "00"; },
       &ErrMalformedKeystore},
      {"salt of 8 bytes", [](Json& d) { d["crypto"]["kdfparams"]["salt"] = "0011223344556677"; },
       &ErrMalformedKeystore},
      {"id not a UUID", [](Json& d) { d["id"] = "not-an-id"; }, &ErrMalformedKeystore},
      {"address of 19 bytes", [](Json& d) { d["address"] = std::string(38, 'a'); },
       &ErrMalformedKeystore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ks = KeystoreV3::Parse(Edited(c.edit));
    ASSERT_FALSE(ks.has_value());
    EXPECT_TRUE(errors::Is(ks.error(), *c.want)) << ks.error();
  }

  // An edit that does nothing: the unedited document must parse, or the refusals above would prove
  // nothing about their edits.
  const std::string good = Edited([](Json&) {});
  ASSERT_TRUE(KeystoreV3::Parse(good).has_value());
  // These are built as text because `Json` keeps one value per name and dumps one document. The
  // repeated version has the same value both times, so repetition alone is refused. The oversized
  // document is padded with spaces, which JSON allows after a value, leaving size as its only
  // fault.
  for (const auto& [name, doc, want] : {
           std::tuple<const char*, std::string, const errors::Sentinel*>{
               "trailing bytes", good + "x", &ErrMalformedKeystore},
           {"two documents", good + good, &ErrMalformedKeystore},
           {"a member twice", "{\"version\":3," + good.substr(1), &ErrMalformedKeystore},
           {"not an object", "[3]", &ErrMalformedKeystore},
           {"too large", good + std::string(kMaxKeystoreV3Bytes, ' '), &ErrKeystoreTooLarge},
       }) {
    SCOPED_TRACE(name);
    auto ks = KeystoreV3::Parse(doc);
    ASSERT_FALSE(ks.has_value());
    EXPECT_TRUE(errors::Is(ks.error(), *want)) << ks.error();
  }
  // One spelling per name: an escape is refused as such.
  std::string escaped = good;
  escaped.replace(escaped.find("\"kdfparams\""), 11, "\"\\u006bdfparams\"");
  auto refused = KeystoreV3::Parse(escaped);
  ASSERT_FALSE(refused.has_value());
  // The text is checked as well, since a reader that merely took the name for an unknown member
  // would refuse the document too.
  EXPECT_NE(std::string(refused.error().Text()).find("written with an escape"), std::string::npos)
      << refused.error();
}

TEST(KeystoreV3Test, MacIsCheckedAndTheAddressMustMatch) {
  // A changed ciphertext fails the MAC: it is never decrypted into a key.
  auto changed = KeystoreV3::Parse(Edited([](Json& d) {
    std::string ct = d["crypto"]["ciphertext"];
    // Picks a digit that differs from the old one and is still valid hex, so the length and form
    // hold, `Parse` accepts the document and the change shows only in `Decrypt`.
    ct[0] = ct[0] == '0' ? '1' : '0';
    d["crypto"]["ciphertext"] = ct;
  }));
  ASSERT_TRUE(changed.has_value()) << changed.error();
  EXPECT_TRUE(errors::Is(changed->Decrypt("pw").error(), ErrWrongPassword));

  // 40 digits are a well-formed address, and `Parse` has no key to compare it with. The MAC does
  // not cover the address, so the right password passes it and only the comparison with the
  // decrypted key can refuse.
  auto other = KeystoreV3::Parse(Edited([](Json& d) { d["address"] = std::string(40, '0'); }));
  ASSERT_TRUE(other.has_value()) << other.error();
  EXPECT_TRUE(errors::Is(other->Decrypt("pw").error(), ErrKeystoreAddressMismatch));

  // The address is optional: without one `Decrypt` has nothing to compare and returns the key.
  auto without = KeystoreV3::Parse(Edited([](Json& d) { d.erase("address"); }));
  ASSERT_TRUE(without.has_value()) << without.error();
  auto key = without->Decrypt("pw");
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(KeyHex(*key), kVectorKey);
}

}  // namespace
}  // namespace tev::keystore
