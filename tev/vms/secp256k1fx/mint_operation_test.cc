/*
 * Tests `MintOperation` as a whole: the order in which its parts are checked, the outputs it hands
 * out, its JSON and binary forms, and reading from several threads. Most tests start from
 * `ValidOperation`, a small record that verifies; the table test breaks a fresh copy per row and
 * looks at the first error reported. The binary test builds its own record with differing numbers,
 * so that bytes in the wrong place show up.
 */
#include "tev/vms/secp256k1fx/mint_operation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/manager.h"
#include "tev/reflect/any.h"
#include "tev/vms/components/verify/verify.h"

namespace tev::secp256k1fx {
namespace {

// The operation has no `isState` member, unlike the `MintOutput` it holds, so the build stops here
// if it ever starts to count as a state.
static_assert(!verify::State<MintOperation>);

// The braces zero the whole id before its first byte is set, so ids made here sort by `b` alone.
ids::ShortID AddrWithFirstByte(std::uint8_t b) {
  ids::ShortID id{};
  id[0] = b;
  return id;
}

// One address with threshold 1, one signature index and amount 1 satisfy every check. Both outputs
// get their own copy of `owners`, so a row can spoil one without touching the other.
MintOperation ValidOperation() {
  const OutputOwners owners{.Locktime = 0, .Threshold = 1, .Addrs = {AddrWithFirstByte(1)}};
  return MintOperation{
      .MintInput = {.SigIndices = {0}},
      .MintOutput = {owners},
      .TransferOutput = {owners, 1},
  };
}

TEST(MintOperationTest, VerifyPartsInOrder) {
  struct Row {
    const char* name;
    void (*change)(MintOperation&);
    // Null means that the row must verify without an error.
    const errors::Sentinel* want;
  };
  // A row named for an earlier part also breaks the later ones, so its expected error can only
  // come out if the parts are checked in the stated order.
  const Row rows[] = {
      {"valid", [](MintOperation&) {}, nullptr},
      {"mint input first",
       [](MintOperation& op) {
         // The repeated index breaks the input, threshold 2 over one address breaks the mint
         // output, and amount 0 breaks the transfer output; the input's error must win.
         op.MintInput.SigIndices = {0, 0};
         op.MintOutput.Threshold = 2;
         op.TransferOutput.Amt = 0;
       },
       &ErrInputIndicesNotSortedUnique},
      {"mint output second",
       [](MintOperation& op) {
         // The input stays valid here, so checking moves on to the mint output, whose threshold 2
         // exceeds its single address.
         op.MintOutput.Threshold = 2;
         op.TransferOutput.Amt = 0;
       },
       &ErrOutputUnspendable},
      {"transfer output last", [](MintOperation& op) { op.TransferOutput.Amt = 0; },
       &ErrNoValueOutput},
      {"transfer output owners",
       [](MintOperation& op) {
         // The amount stays 1, and two addresses cover threshold 1, so the check gets as far as
         // the address order, where the duplicate fails.
         op.TransferOutput.Addrs = {AddrWithFirstByte(0), AddrWithFirstByte(0)};
       },
       &ErrAddrsNotSortedUnique},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new record for each row keeps one row's damage out of the next.
    MintOperation op = ValidOperation();
    row.change(op);
    const Error got = verify::Verify(&op);
    if (row.want == nullptr) {
      EXPECT_FALSE(got) << got.Text();
    } else {
      EXPECT_TRUE(errors::Is(got, *row.want)) << got.Text();
    }
  }
  // The cast gives the null pointer a record type, which is what ties it to this operation's own
  // nil error.
  EXPECT_TRUE(
      errors::Is(verify::Verify(static_cast<const MintOperation*>(nullptr)), errNilMintOperation));
}

TEST(MintOperationTest, OutsReferToTheOperationsOwnOutputs) {
  const MintOperation op = ValidOperation();
  // The references point into `op`, so `op` has to outlive `outs`.
  const std::vector<verify::StateRef> outs = op.Outs();
  // A fatal assertion, because the lines below index both elements.
  ASSERT_EQ(outs.size(), 2u);
  // Comparing addresses rather than contents makes a copied output fail.
  EXPECT_EQ(outs[0].record(), &op.MintOutput);
  EXPECT_EQ(outs[0].type().name, "*secp256k1fx.MintOutput");
  EXPECT_EQ(outs[1].record(), &op.TransferOutput);
  EXPECT_EQ(outs[1].type().name, "*secp256k1fx.TransferOutput");
}

TEST(MintOperationTest, MarshalJSONNestsEachPartsOwnForm) {
  // The whole text is compared, so key order counts too: in the transfer output "amount" falls
  // between "addresses" and "locktime", in ascending order of name.
  EXPECT_EQ(
      ValidOperation().MarshalJSON().value(),
      R"({"mintInput":{"signatureIndices":[0]},)"
      R"("mintOutput":{"addresses":["6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt"],"locktime":0,"threshold":1},)"
      R"("transferOutput":{"addresses":["6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt"],"amount":1,"locktime":0,"threshold":1}})");
}

// The three parts are written one after the other, each without framing and
// without its markers: 4 + 4k, 16 + 20n and 24 + 20n bytes.
TEST(MintOperationTest, BinaryForm) {
  std::unique_ptr<codec::Manager> manager = codec::NewDefaultManager();
  // `RegisterCodec` returns an error value, which tests false on success.
  ASSERT_FALSE(manager->RegisterCodec(0, linearcodec::NewDefault()));
  // Locktimes 1 and 3, amount 2 and first bytes 0xAA and 0xBB all differ, so swapped fields or
  // outputs change the result.
  const MintOperation op{
      .MintInput = {.SigIndices = {0}},
      .MintOutput = {{.Locktime = 1, .Threshold = 1, .Addrs = {AddrWithFirstByte(0xAA)}}},
      .TransferOutput = {{.Locktime = 3, .Threshold = 1, .Addrs = {AddrWithFirstByte(0xBB)}}, 2},
  };
  std::vector<std::uint8_t> want = {0x00, 0x00,                                      // version
                                    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // indices
                                    0,    0,    0,    0,    0,    0,    0,    1,  // mint locktime
                                    0x00, 0x00, 0x00, 0x01,                       // threshold
                                    0x00, 0x00, 0x00, 0x01, 0xAA};                // one address
  // 0xAA is the first of 20 address bytes; the other 19 are zero. This brings `want` to 2 + 8 + 36
  // = 46 bytes.
  want.resize(want.size() + 19, 0x00);
  // The amount precedes the owners' fields. With the padding below, this part takes 24 + 20 = 44
  // bytes, for 90 in total.
  const std::vector<std::uint8_t> transfer = {0, 0, 0, 0, 0,   0, 0, 2,  // amount
                                              0, 0, 0, 0, 0,   0, 0, 3,  // locktime
                                              0, 0, 0, 1,                // threshold
                                              0, 0, 0, 1, 0xBB};         // one address
  want.insert(want.end(), transfer.begin(), transfer.end());
  want.resize(want.size() + 19, 0x00);

  const Result<std::vector<std::uint8_t>> got = manager->Marshal(0, reflect::Any(&op));
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(*got, want);
}

// Checks and JSON forms only read, so threads may share one record.
TEST(MintOperationTest, ConcurrentReaders) {
  const MintOperation op = ValidOperation();
  // Computed before any thread starts, so each thread compares with a single-threaded result.
  const std::string want = op.MarshalJSON().value();
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t) {
    // Capturing by reference is sound because all threads are joined before these locals go out of
    // scope.
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const Result<std::string> got = op.MarshalJSON();
        // `has_value` is tested before `*got` is read. A failed round adds one, however many of
        // the three conditions hold, so 8 threads could count up to 1600.
        if (verify::Verify(&op) || !got.has_value() || *got != want) ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace tev::secp256k1fx
