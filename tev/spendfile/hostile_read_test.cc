// Spend files from outside: names that only begin like the known ones,
// transaction hex of an odd length, a document of millions of bad items
// refused at the first within a memory limit; and the choices made for
// signers and merges that a test with exactly enough signers cannot see.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tev/errors/error.h"
#include "tev/spendfile/spend_file.h"
#include "tev/vms/secp256k1fx/json_reading.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::spendfile {
namespace {

namespace sfx = secp256k1fx;

struct Fixture {
  Fixture() {
    for (std::uint8_t i = 0; i < 3; ++i) {
      std::array<std::uint8_t, 32> bytes{};
      bytes[31] = static_cast<std::uint8_t>(i + 1);
      keys.push_back(secp256k1::ToPrivateKey(bytes).value());
    }
    std::ranges::sort(keys, {}, [](const secp256k1::PrivateKey& k) { return k.Address(); });
    for (const auto& k : keys) addrs.push_back(k.Address());
    utxo = {{.Locktime = 0, .Threshold = 2, .Addrs = addrs}, 5000};
  }
  SpendFile Make(std::string_view tx, std::vector<ids::ShortID> signers) const {
    const std::vector<std::uint8_t> bytes(tx.begin(), tx.end());
    const std::array<Spending, 1> spends = {Spending{.utxo = &utxo}};
    auto made = Create(Fx::kSecp256k1, bytes, spends, signers);
    EXPECT_TRUE(made.has_value()) << made.error().Text();
    return made.value_or(SpendFile{});
  }
  std::vector<secp256k1::PrivateKey> keys;
  std::vector<ids::ShortID> addrs;
  sfx::TransferOutput utxo;
};

// `doc` with the first `from` replaced by `to`.
std::string With(std::string doc, std::string_view from, std::string_view to) {
  const std::size_t at = doc.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) doc.replace(at, from.size(), to);
  return doc;
}

TEST(HostileReadTest, NamesAndHexThatOnlyLookRight) {
  const Fixture f;
  const std::string doc = Write(f.Make("pay 5000", {f.addrs[0], f.addrs[1]})).value();
  ASSERT_TRUE(Read(doc).has_value());
  struct Row {
    std::string name;
    std::string text;
    const errors::Sentinel* want;
  };
  for (const Row& row : {
           Row{"format version 10", With(doc, "tevfx-spend/1", "tevfx-spend/10"),
               &ErrUnknownFormat},
           Row{"format 1x", With(doc, "tevfx-spend/1", "tevfx-spend/1x"), &ErrUnknownFormat},
           Row{"format prefix", With(doc, "tevfx-spend/1", "tevfx-spend/"), &ErrUnknownFormat},
           Row{"fx prop", With(doc, "\"secp256k1\"", "\"prop\""), &ErrUnknownFx},
           Row{"fx propertyfx", With(doc, "\"secp256k1\"", "\"propertyfx\""), &ErrUnknownFx},
           Row{"fx secp256k1fx", With(doc, "\"secp256k1\"", "\"secp256k1fx\""), &ErrUnknownFx},
           Row{"odd tx hex", With(doc, "\"tx\": \"0x", "\"tx\": \"0xa"), &ErrBadTransaction},
       }) {
    SCOPED_TRACE(row.name);
    auto read = Read(row.text);
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(errors::Is(read.error(), *row.want)) << read.error().Text();
  }
}

// A document of 16 MiB whose items are all "0" is refused at item 0,
// within an address-space limit a valid document of that size fits in: no
// work or memory in proportion to the item count before it.
TEST(HostileReadTest, ManyBadItemsCostTheFirstOnly) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  std::fputs("NOTE: no address-space limit under a sanitizer; only the refusal is checked\n",
             stderr);
  const bool limited = false;
#else
  const bool limited = true;
#endif
  std::string doc =
      Write(Fixture().Make("pay 5000", {Fixture().addrs[0], Fixture().addrs[1]})).value();
  const std::size_t items = doc.find("\"items\": [");
  ASSERT_NE(items, std::string::npos);
  const std::size_t end = doc.find("\n  ],", items);
  ASSERT_NE(end, std::string::npos);
  std::string zeros;
  zeros.reserve(std::size_t{16} << 20);
  for (std::size_t i = 0; zeros.size() < (std::size_t{16} << 20); ++i) zeros += i == 0 ? "0" : ",0";
  doc.replace(items, end + 4 - items, "\"items\": [" + zeros + "]");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (limited) {
      // What the process has mapped now, and 96 MiB more.
      long pages = 0;
      if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
      }
      const rlim_t bound =
          static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (rlim_t{96} << 20);
      const struct rlimit limit{bound, bound};
      if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    }
    try {
      auto read = Read(doc);
      if (read.has_value()) ::_exit(1);
      const bool right = errors::Is(read.error(), secp256k1fx::ErrJSONWrongType) &&
                         read.error().Text().find("items[0]") != std::string::npos;
      ::_exit(right ? 0 : 2);
    } catch (const std::bad_alloc&) {
      ::_exit(4);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " (out of memory?)";
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: accepted, 2: another error, 3: no limit set, 4: out of memory";
}

// All three owners of a 2-of-3 chosen is refused (which two would sign is
// the holders' choice); two chosen give exactly their positions.
TEST(HostileReadTest, MoreChosenSignersThanTheThreshold) {
  const Fixture f;
  const std::vector<std::uint8_t> tx = {'p'};
  const std::array<Spending, 1> spends = {Spending{.utxo = &f.utxo}};
  auto all = Create(Fx::kSecp256k1, tx, spends, f.addrs);
  ASSERT_FALSE(all.has_value());
  EXPECT_TRUE(errors::Is(all.error(), ErrTooManySigners)) << all.error().Text();
  const SpendFile two = f.Make("p", {f.addrs[2], f.addrs[0]});
  EXPECT_EQ(two.items[0].SigInput().SigIndices, (std::vector<std::uint32_t>{0, 2}));
}

// Unsigned copies of two transactions of one length are not one spend.
TEST(HostileReadTest, MergeTellsTransactionsOfOneLengthApart) {
  const Fixture f;
  auto merged = Merge(f.Make("pay 5000", {f.addrs[0], f.addrs[1]}),
                      f.Make("pay 4000", {f.addrs[0], f.addrs[1]}));
  ASSERT_FALSE(merged.has_value());
  EXPECT_TRUE(errors::Is(merged.error(), ErrConflict)) << merged.error().Text();
}

}  // namespace
}  // namespace tev::spendfile
