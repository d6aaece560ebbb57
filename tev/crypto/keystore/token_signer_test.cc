/*
 * Tests a signer whose key stays inside a PKCS#11 token, against a softhsm2 token made for the
 * run, and the parser of the URIs that name such a key. The suite set-up builds the token with
 * command-line tools and publishes its configuration through the environment, so it has to finish
 * before a signer is opened. The refusal cases each spoil one input of an otherwise working call.
 * The URI test needs no token and stands outside the fixture.
 */
#include "tev/crypto/keystore/token_signer.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>
#include <secp256k1.h>

#include "tev/crypto/secp256k1/recover.h"

namespace tev::keystore {
namespace {

constexpr std::string_view kModule = "/usr/lib/softhsm/libsofthsm2.so";
// The spaces are why the label is quoted in the shell commands below and written with %20 in the
// URI test.
constexpr std::string_view kToken = "tevfx test token";
constexpr std::string_view kPIN = "246810";

// A softhsm2 token in a temporary directory (its configuration named by
// SOFTHSM2_CONF, a path), holding the secp256k1 key pair "holder" and the
// P-256 pair "other-curve", both made in the token.
class TokenSignerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(std::filesystem::exists(kModule)) << "softhsm2 is not installed (scripts/setup.sh)";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char dir_template[] = "/tmp/tev-token-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = new std::string(dir_template);  // NOLINT: lives for the suite
    std::filesystem::create_directory(*dir_ + "/tokens");
    {
      // The enclosing block closes the stream, which flushes the file to disk before the tools
      // read it.
      std::ofstream conf(*dir_ + "/softhsm2.conf");
      conf << "directories.tokendir = " << *dir_ << "/tokens\nobjectstore.backend = file\n"
           << "log.level = ERROR\n";
    }
    // Has to precede the commands below, which inherit the environment, and the first Open in this
    // process. The final 1 replaces a value already set, so the run does not touch another token
    // store.
    ASSERT_EQ(::setenv("SOFTHSM2_CONF", (*dir_ + "/softhsm2.conf").c_str(), 1), 0);
    const std::string tool = "pkcs11-tool --module " + std::string(kModule) + " --token-label '" +
                             std::string(kToken) + "' --login --pin " + std::string(kPIN);
    // The order matters: the token must be initialised with its label and PIN before the key
    // commands can log in to it.
    for (const std::string& command : {
             "softhsm2-util --init-token --free --label '" + std::string(kToken) + "' --pin " +
                 std::string(kPIN) + " --so-pin 975310",
             tool + " --keypairgen --key-type EC:secp256k1 --label holder",
             tool + " --keypairgen --key-type EC:prime256v1 --label other-curve",
         }) {
      // The tools' output is discarded, so the failing command itself is printed instead.
      ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
  }
  // The directory is still null when set-up stopped before creating it; then there is nothing to
  // remove, and deleting null does nothing.
  static void TearDownTestSuite() {
    if (dir_ != nullptr) std::filesystem::remove_all(*dir_);
    delete dir_;
    dir_ = nullptr;
  }

  static TokenKeyRef Ref(std::string_view key = "holder") {
    return {.module = std::string(kModule),
            .token_label = std::string(kToken),
            .key_label = std::string(key)};
  }

  static std::string* dir_;
};
std::string* TokenSignerTest::dir_ = nullptr;

TEST_F(TokenSignerTest, SignaturesRecoverToTheTokensKeyWithLowS) {
  auto signer = TokenSigner::Open(Ref(), kPIN);
  ASSERT_TRUE(signer.has_value()) << signer.error();
  const secp256k1::PublicKey key = (*signer)->PublicKey();
  EXPECT_EQ((*signer)->Address(), key.Address());
  // Many hashes, so that both halves of s and several recovery ids occur.
  for (int i = 0; i < 32; ++i) {
    std::array<std::uint8_t, 32> hash{};
    hash.fill(static_cast<std::uint8_t>(i));
    // For i = 3 the hash is 31 bytes of 0x03 followed by 0x5a. The fixed last byte keeps the hash
    // for i = 0 from being all zeros.
    hash[31] = 0x5a;
    auto sig = (*signer)->SignHash(hash);
    ASSERT_TRUE(sig.has_value()) << sig.error();
    // Recovery tests the recovery id along with r and s: a wrong id would give another key or
    // none.
    auto recovered = secp256k1::RecoverPublicKeyFromHash(hash, *sig);
    ASSERT_TRUE(recovered.has_value()) << recovered.error();
    EXPECT_EQ(**recovered, key);
    secp256k1_ecdsa_signature parsed;
    // Reads only the first 64 bytes, r and s; the recovery id in byte 64 plays no part here.
    ASSERT_EQ(
        secp256k1_ecdsa_signature_parse_compact(secp256k1_context_static, &parsed, sig->data()), 1);
    // normalize returns 1 only for a high s.
    EXPECT_EQ(secp256k1_ecdsa_signature_normalize(secp256k1_context_static, nullptr, &parsed), 0);
  }
  // A second session finds the same key.
  auto again = TokenSigner::Open(Ref(), kPIN);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ((*again)->PublicKey(), key);
}

TEST_F(TokenSignerTest, Refusals) {
  // Edits a fresh copy of the working reference, so one case cannot affect another.
  const auto with = [](auto edit) {
    TokenKeyRef ref = Ref();
    edit(ref);
    return ref;
  };
  const std::tuple<const char*, TokenKeyRef, std::string_view, const errors::Sentinel*> cases[] = {
      {"wrong PIN", Ref(), "135792", &ErrWrongPIN},
      {"empty PIN", Ref(), "", &ErrWrongPIN},
      {"unknown token", with([](TokenKeyRef& r) { r.token_label = "elsewhere"; }), kPIN,
       &ErrTokenNotFound},
      {"unknown key", with([](TokenKeyRef& r) { r.key_label = "nobody"; }), kPIN,
       &ErrTokenKeyNotFound},
      {"another curve", Ref("other-curve"), kPIN, &ErrTokenKeyNotSecp256k1},
      {"no module", with([](TokenKeyRef& r) { r.module = "/nonexistent/module.so"; }), kPIN,
       &ErrTokenModule},
      {"a library that is not a module",
       with([](TokenKeyRef& r) { r.module = "libsecp256k1.so.1"; }), kPIN, &ErrTokenModule},
  };
  for (const auto& [name, ref, pin, want] : cases) {
    SCOPED_TRACE(name);
    auto signer = TokenSigner::Open(ref, pin);
    // Stops here if the open succeeded, because there would be no error to read below.
    ASSERT_FALSE(signer.has_value());
    EXPECT_TRUE(errors::Is(signer.error(), *want)) << signer.error();
  }
  // The right PIN still opens after the wrong ones.
  EXPECT_TRUE(TokenSigner::Open(Ref(), kPIN).has_value());
}

TEST(TokenURITest, Parsing) {
  // The expected result shows that %20 is decoded to a space and that type=private is accepted
  // without leaving anything in the reference.
  auto ref = ParseTokenURI(
      "pkcs11:token=tevfx%20test%20token;object=holder;type=private"
      "?module-path=/usr/lib/softhsm/libsofthsm2.so");
  ASSERT_TRUE(ref.has_value()) << ref.error();
  EXPECT_EQ(*ref, (TokenKeyRef{.module = "/usr/lib/softhsm/libsofthsm2.so",
                               .token_label = "tevfx test token",
                               .key_label = "holder"}));
  // Each string departs from an acceptable form in one way: first the wrong scheme, then token,
  // object and module-path left out in turn, then a repeated and an unlisted attribute. In "a%2"
  // the escape has one hex digit where two are needed. All are expected to give the same error.
  for (const char* bad : {
           "pkcs12:token=a;object=b?module-path=m",
           "pkcs11:object=b?module-path=m",
           "pkcs11:token=a?module-path=m",
           "pkcs11:token=a;object=b",
           "pkcs11:token=a;object=b;token=c?module-path=m",
           "pkcs11:token=a;object=b;serial=1?module-path=m",
           "pkcs11:token=a;object=b?module-path=m&pin-value=1234",
           "pkcs11:token=a%2;object=b?module-path=m",
           "pkcs11:token=a;object?module-path=m",
           // A PIN hidden in another attribute's value, and characters a
           // value must escape.
           "pkcs11:token=a;object=b?module-path=m;pin-source=/run/pin",
           "pkcs11:token=a;object=b?module-path=m?pin-value=1234",
           "pkcs11:token=a b;object=b?module-path=m",
           "pkcs11:token=a;object=b\xc5?module-path=m",
           "pkcs11:token=a/b;object=b?module-path=m",
           "pkcs11:token=a;object=b?module-path=m=n",
       }) {
    SCOPED_TRACE(bad);
    auto refused = ParseTokenURI(bad);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(errors::Is(refused.error(), ErrBadTokenURI)) << refused.error();
  }
}

}  // namespace
}  // namespace tev::keystore
