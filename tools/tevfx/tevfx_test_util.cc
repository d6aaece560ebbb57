/*
 * Runs tables of command lines through the tool and checks exit status, both output streams and
 * that no form of the demo key leaks. SetUp() fills the test directory with key and message files,
 * and Run() then takes the cases in order within it, so a case can use files an earlier one wrote.
 * Each case is run as given and then handed to ExpectJSONVariant(), which runs it again with
 * --json. Both runs search the output for the texts from SecretForms(), unless the case is marked
 * as printing a secret.
 */
#include "tools/tevfx/tevfx_test_util.h"

#include <algorithm>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tev/crypto/secp256k1/private_key.h"
#include "tev/utils/formatting/encoding.h"

namespace tev::tevfx::testing {

std::string TestData(std::string_view name) {
  return std::string(TEVFX_SOURCE_DIR) + "/tools/tevfx/testdata/" + std::string(name);
}

std::string ReadmePath() { return std::string(TEVFX_SOURCE_DIR) + "/README.md"; }

// A pattern must match the whole text, not a part of it. In this regex syntax a dot does not match
// a newline, so patterns that span lines need something like (.|\n)*.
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
  // The text without its prefix is a form of its own, so a leak of the bare key body is found too.
  if (key_text.starts_with(prefix)) forms.emplace_back(key_text.substr(prefix.size()));
  auto hex = formatting::Encode(formatting::HexNC, key.Bytes());
  EXPECT_TRUE(hex.has_value());
  // Dropping the leading 0x lets the search find the hex digits with or without it.
  if (hex) forms.push_back(hex->substr(2));
  return forms;
}

void ExpectNoSecret(const Outcome& outcome, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    // On failure this prints a position, not the secret itself.
    EXPECT_EQ(outcome.out.find(secret), std::string::npos) << "secret on standard output";
    EXPECT_EQ(outcome.err.find(secret), std::string::npos) << "secret on standard error";
  }
}

void ToolTest::SetUp() {
  dir_.Write("demo.key", std::string(kDemoKeyText) + "\n");
  dir_.Write("garbage.key", "not a key\n");
  dir_.Write("null.key", "null\n");
  dir_.Write("badsum.key", "PridxwbHms-6cD5Nksvw7t0YhWIRy2bQE6Gs27R3W5MCkJWcZMrt9gE4kIwew\n");
  dir_.Write("short.key", "PrivateKey-45PJLL\n");
  dir_.Write("message.bin", std::string("\x01\x02\x03", 3));
  dir_.Write("pass", "a passphrase of tests\n");
  std::filesystem::create_directory(dir_.File("dir"));
}

// Checks the shape of the JSON only; the case's expected texts belong to the plain run.
void ToolTest::ExpectJSONVariant(const Case& c, const std::vector<std::string>& secrets) {
  // Help and version texts are for people whatever else is given.
  for (const std::string& arg : c.args) {
    if (arg == "--help" || arg == "-h" || arg == "--version") return;
  }
  std::vector<std::string> args = c.args;
  // Before a "--", after which everything is an argument.
  if (std::ranges::find(args, "--json") == args.end()) {
    // Without a "--" the search returns the end, so the flag is appended. With one, {"x", "--",
    // "y"} becomes {"x", "--json", "--", "y"}.
    args.insert(std::ranges::find(args, "--"), "--json");
  }
  const Outcome outcome = RunTool(args, dir_.path(), c.input);
  SCOPED_TRACE("with --json");
  // With exceptions turned off, bad JSON gives a discarded value, which the next line reports
  // along with the output.
  const nlohmann::json json = nlohmann::json::parse(outcome.out, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << "standard output is not JSON: " << outcome.out;
  if (outcome.status != 0) {
    EXPECT_EQ(json.value("ok", true), false) << outcome.out;
    EXPECT_TRUE(json.contains("error") && json["error"].is_string()) << outcome.out;
  }
  if (!c.prints_secret) ExpectNoSecret(outcome, secrets);
}

std::vector<Outcome> ToolTest::Run(const std::vector<Case>& cases) {
  const std::vector<std::string> secrets = SecretForms(kDemoKeyText);
  std::vector<Outcome> outcomes;
  outcomes.reserve(cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference points into outcomes and is used only before the next element is added.
    const Outcome& outcome = outcomes.emplace_back(RunTool(c.args, dir_.path(), c.input));
    EXPECT_EQ(outcome.status, c.status) << "stderr: " << outcome.err;
    ExpectText("standard output", c.out, outcome.out);
    ExpectText("standard error", c.err, outcome.err);
    if (!c.prints_secret) ExpectNoSecret(outcome, secrets);
    ExpectJSONVariant(c, secrets);
  }
  // Holds the plain runs in the order of the cases; results of the --json runs are not returned.
  return outcomes;
}

}  // namespace tev::tevfx::testing
