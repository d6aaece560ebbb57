// Shared pieces of the tevfx tool's tests: the demo key of testdata/ and its
// public forms, a checked comparison of a run's outcome with what a case
// expects, and the check that no secret appears in a run's outputs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tools/tevfx/run_tool.h"

namespace tev::tevfx::testing {

// The demo key (its secret is public: it is for tests and examples only).
inline constexpr std::string_view kDemoKeyText =
    "PrivateKey-2nT6Gpsyn4h8LdRMRt1wEG1Mk27B9N3VWbSNnMDph2cU6uTxgt";
inline constexpr std::string_view kDemoPublicKey =
    "0x020f1e5f7c3ac831c0bc89648f217952dc5d5dba884d78051bbbbc5d09a192641a";
inline constexpr std::string_view kDemoAddress = "B9xuAcz5WneHeoaSi42ZgDjEGzMjmhP6u";
inline constexpr std::string_view kDemoBech32 = "tev1da3n7ld9pe2ctzg7xv2gc3tdrjf2vetkwxpygt";
inline constexpr std::string_view kDemoEthereum = "0x34679Ee47BB511AD4e6FB34A10BE26f80F6E5Aa8";

// `args` followed by `more`.
inline std::vector<std::string> With(std::vector<std::string> args,
                                     const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The path of testdata/<name> in the source tree.
std::string TestData(std::string_view name);
// The README of the repository.
std::string ReadmePath();

// Exact text, or a regular expression (ECMAScript) the whole text must match.
struct Expect {
  Expect(const char* text) : text(text) {}  // NOLINT: a case reads better with plain texts
  Expect(std::string text) : text(std::move(text)) {}  // NOLINT
  static Expect Re(std::string pattern) {
    Expect e(std::move(pattern));
    e.regex = true;
    return e;
  }

  std::string text;
  bool regex = false;
};

// An empty error, "" expected on standard error.
inline const Expect kNothing = Expect("");

// Expects `actual` to be the text or to match the expression.
void ExpectText(std::string_view what, const Expect& expect, const std::string& actual);

// The texts under which a key's secret could appear: the whole key text, its
// CB58 part and the hexadecimal digits of its 32 bytes.
std::vector<std::string> SecretForms(std::string_view key_text);

// Expects none of `secrets` in the outcome's standard output or error.
void ExpectNoSecret(const Outcome& outcome, const std::vector<std::string>& secrets);

inline const std::string kUsageHint = "Run with --help for more information.\n";
inline const std::string kHex130 = "0x[0-9a-f]{130}";

// One invocation of the tool and what it must give.
struct Case {
  std::string name;
  std::vector<std::string> args;
  int status;
  Expect out;
  Expect err;
  std::string input = {};
  bool prints_secret = false;
};

// A directory with the demo key and a few prepared files: garbage.key (not a
// key), null.key ("null"), badsum.key (a bad CB58 checksum), short.key (a
// 0-byte key), message.bin (01 02 03), pass (a passphrase file) and dir/ (a
// directory), all of mode 0600.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Runs every case in the directory (and each again under --json, see
  // `ExpectJSONVariant`); none may show the demo key's secret
  // unless it says it prints one. Returns the outcomes in case order.
  std::vector<Outcome> Run(const std::vector<Case>& cases);

  // Runs the case again with --json (unless it asks for help or the version)
  // and expects one JSON value on standard output, on a failure an object with
  // "ok": false and an "error" text.
  void ExpectJSONVariant(const Case& c, const std::vector<std::string>& secrets);

  TempDir dir_;
};

}  // namespace tev::tevfx::testing
