#include "tools/tevfx/tevfx_test_util.h"

#include <regex>

#include <gtest/gtest.h>

#include "tev/crypto/secp256k1/private_key.h"
#include "tev/utils/formatting/encoding.h"

namespace tev::tevfx::testing {

std::string TestData(std::string_view name) {
  return std::string(TEVFX_SOURCE_DIR) + "/tools/tevfx/testdata/" + std::string(name);
}

std::string ReadmePath() { return std::string(TEVFX_SOURCE_DIR) + "/README.md"; }

void ExpectText(std::string_view what, const Expect& expect, const std::string& actual) {
  if (!expect.regex) {
    EXPECT_EQ(actual, expect.text) << what;
    return;
  }
  EXPECT_TRUE(std::regex_match(actual, std::regex(expect.text)))
      << what << ": \"" << actual << "\" does not match /" << expect.text << "/";
}

std::vector<std::string> SecretForms(std::string_view key_text) {
  secp256k1::PrivateKey key;
  EXPECT_FALSE(key.UnmarshalText(key_text)) << "not a key text: " << key_text;
  std::vector<std::string> forms = {std::string(key_text)};
  const std::string_view prefix = secp256k1::PrivateKeyPrefix;
  if (key_text.starts_with(prefix)) forms.emplace_back(key_text.substr(prefix.size()));
  auto hex = formatting::Encode(formatting::HexNC, key.Bytes());
  EXPECT_TRUE(hex.has_value());
  if (hex) forms.push_back(hex->substr(2));
  return forms;
}

void ExpectNoSecret(const Outcome& outcome, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    EXPECT_EQ(outcome.out.find(secret), std::string::npos) << "secret on standard output";
    EXPECT_EQ(outcome.err.find(secret), std::string::npos) << "secret on standard error";
  }
}

}  // namespace tev::tevfx::testing
