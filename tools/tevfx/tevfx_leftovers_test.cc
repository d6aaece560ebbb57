// What the tool leaves of a secret behind it: run with a probe loaded into
// it (secret_probe.cc), which searches every heap block the tool releases
// and, at exit, the dead part of its stack, as a debugger would, for the
// key's bytes (whole, and either half, as a vector register holds 16), its
// CB58 text and the passphrase. And the tool's own wiping of texts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tev/utils/wipe.h"
#include "tools/tevfx/run_tool.h"
#include "tools/tevfx/tevfx_test_util.h"

namespace tev::tevfx::testing {
namespace {

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

// The demo key's 32 bytes, as hex.
constexpr std::string_view kDemoSecretHex =
    "eae54118a8fc4dc6199c09f4ae3c2c772faf3a1852885fa3d8bb280f4f57ec7b";
constexpr std::string_view kPassphrase = "a passphrase of tests";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class LeftoversTest : public ToolTest {
 protected:
  // The probe's findings for one run of the tool (a shell command line).
  std::string Probe(const std::string& command) {
    const std::string needles =
        std::string(kDemoSecretHex) + "," + std::string(kDemoSecretHex.substr(0, 32)) + "," +
        std::string(kDemoSecretHex.substr(32)) + "," + Hex(kDemoKeyText.substr(11)) + "," +
        Hex(kPassphrase) + "," + Hex("PrivateKey-");
    const std::string report = dir_.File("probe.report");
    const Outcome run =
        RunShell("TEVFX_PROBE_NEEDLES=" + needles + " TEVFX_PROBE_REPORT=" + report +
                     " LD_PRELOAD=" + TEVFX_SECRET_PROBE + " " + command + " >/dev/null 2>&1",
                 dir_.path());
    (void)run;
    return dir_.Read("probe.report");
  }
};

// Needles: 0 the key's bytes, 1 and 2 their halves, 3 its CB58 text, 4 the
// passphrase, 9 any key's text (the probe's own).
TEST_F(LeftoversTest, NoSecretInReleasedMemoryOrTheDeadStack) {
  if (kSanitized) GTEST_SKIP() << "the probe is not loaded into sanitized programs";
  dir_.Write("pass", std::string(kPassphrase) + "\n");
  const std::string cheap = " --kdf-iterations 1 --kdf-memory 8";
  ASSERT_EQ(RunShell("tevfx key import --out enc.key --passphrase-file pass" + cheap +
                         " <demo.key >/dev/null",
                     dir_.path())
                .status,
            0);
  struct Row {
    std::string command;
    bool stack;  // the dead stack is searched too
  };
  const std::vector<Row> rows = {
      {"tevfx key show badsum.key", true},
      {"tevfx key show demo.key", true},
      {"tevfx key show - <demo.key", true},
      {"tevfx sign --key demo.key --hex zz", true},
      {"tevfx sign --key demo.key --hex 0x010203 --credential", true},
      {"tevfx sign --key enc.key --passphrase-file pass --hex 0x010203", true},
      {"tevfx sign --key enc.key --passphrase-file demo.key --hex 0x01", true},
      {"tevfx key import --out imported.key --passphrase-file pass" + cheap + " <demo.key", true},
      {"tevfx key import --out plain.key --unencrypted <demo.key", true},
      {"cp enc.key p.key && tevfx key passwd p.key --passphrase-file pass --new-passphrase-file "
       "pass" +
           cheap,
       true},
      {"tevfx key new --out new.key --passphrase-file pass" + cheap, true},
      {"tevfx key new --print-secret", true},
      {"tevfx key new --print-secret --json", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const std::string found = Probe(row.command);
    ASSERT_TRUE(found.ends_with("done\n")) << "the probe did not run: " << found;
    EXPECT_EQ(found.find("nostack"), std::string::npos) << "no stack to search";
    for (const char* hit : {"heap 0", "heap 1", "heap 2", "heap 3", "heap 4", "heap 9"}) {
      EXPECT_EQ(found.find(hit), std::string::npos) << found;
    }
    if (row.stack) {
      for (const char* hit : {"stack 0", "stack 1", "stack 2", "stack 3", "stack 4", "stack 9"}) {
        EXPECT_EQ(found.find(hit), std::string::npos) << found;
      }
    }
  }
}

// The probe does find a secret that is left behind.
TEST_F(LeftoversTest, TheProbeFindsWhatIsLeft) {
  if (kSanitized) GTEST_SKIP() << "the probe is not loaded into sanitized programs";
  // A key text given as an argument (which the tool refuses to take) is
  // copied by the command-line parser into texts it releases unwiped.
  const std::string found = Probe("tevfx address " + std::string(kDemoKeyText));
  EXPECT_TRUE(found.ends_with("done\n")) << found;
  EXPECT_NE(found.find("heap 3"), std::string::npos) << found;
}

TEST(WipeStringTest, WipeCoversTheSpareCapacity) {
  std::string text(200, 's');
  text.resize(8);
  const char* storage = text.data();
  const std::size_t capacity = text.capacity();
  ASSERT_GE(capacity, 200u);
  utils::WipeString(text);
  EXPECT_TRUE(text.empty());
  ASSERT_EQ(text.data(), storage);  // the same buffer, not released
  std::size_t left = 0;
  for (std::size_t i = 0; i < capacity; ++i) left += storage[i] != 0 ? 1 : 0;
  EXPECT_EQ(left, 0u) << "bytes of the old content are left in the buffer";
}

}  // namespace
}  // namespace tev::tevfx::testing
