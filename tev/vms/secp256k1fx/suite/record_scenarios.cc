// The record scenarios of secp-fx-suite: the structural rules of the
// ownership and value records.
#include <cstdint>
#include <optional>
#include <vector>

#include "tev/ids/short_id.h"
#include "tev/ids/test_id.h"
#include "tev/vms/components/verify/verify.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/suite/scenarios.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::secp256k1fx::suite {
namespace {

using tev::suite::Case;
using tev::suite::ErrorIs;
using tev::suite::NoError;

// The address whose first byte is `b` and whose other 19 bytes are 0.
ids::ShortID Byte(std::uint8_t b) {
  // Starts from a copy of the empty id, so two results differ only in their first byte. That makes
  // order easy to arrange: Byte(1) sorts before Byte(2), and Byte(2) twice is a duplicate.
  ids::ShortID id = ids::ShortEmpty;
  id[0] = b;
  return id;
}

// Owners with lock time 0.
OutputOwners Owners(std::uint32_t threshold, std::vector<ids::ShortID> addrs) {
  // Nothing is checked or sorted here. The addresses stay in the order given, which lets scenarios
  // build owners that break the rules on purpose.
  return OutputOwners{.Locktime = 0, .Threshold = threshold, .Addrs = std::move(addrs)};
}

// Gives a null pointer that still carries the record type. A bare nullptr has no record type, so
// the call could not tell which record's nil error is expected.
template <class T>
const T* Absent() {
  return nullptr;
}

// A credential without any signatures is structurally valid; how many signatures are needed is not
// a matter for this check.
void TestCredentialVerify() {
  const Credential cred;
  ASSERT_TRUE(NoError(verify::Verify(&cred)));
}

void TestCredentialVerifyNil() {
  ASSERT_TRUE(ErrorIs(verify::Verify(Absent<Credential>()), ErrNilCredential));
}

// Asks about the type itself, so no credential has to be built. Of the four types asked in this
// way in these scenarios, only TransferOutput is expected to count as state.
void TestCredentialNotState() { ASSERT_FALSE(verify::State<Credential>); }

// Signature indices must be strictly ascending: {2, 1} breaks the order and {2, 2} repeats a
// value, and both give the same error. An empty optional in a row stands for a null input.
void TestInputVerifyNil() {
  struct Row {
    const char* name;
    std::optional<Input> in;
    Error want;
  };
  const Row rows[] = {
      {"nil input", std::nullopt, ErrNilInput},
      {"not sorted", Input{.SigIndices = {2, 1}}, ErrInputIndicesNotSortedUnique},
      {"not unique", Input{.SigIndices = {2, 2}}, ErrInputIndicesNotSortedUnique},
      {"passes verification", Input{.SigIndices = {1, 2}}, Error()},
  };
  // Each row runs as its own Case, so a failing row is reported by name and the rows after it
  // still run.
  for (const Row& row : rows) {
    Case(row.name, [&] {
      // The optional is turned into a pointer: the address of the held value, or a typed null when
      // the row holds nothing.
      ASSERT_TRUE(ErrorIs(verify::Verify(row.in ? &*row.in : Absent<Input>()), row.want));
    });
  }
}

void TestInputCost() {
  struct Row {
    const char* name;
    std::vector<std::uint32_t> indices;
    std::uint64_t cost;
  };
  // The cost grows by 1000 for each index: two indices give 2000 and three give 3000.
  const Row rows[] = {
      {"2 sigs", {1, 2}, 2000},
      {"3 sigs", {1, 2, 3}, 3000},
  };
  for (const Row& row : rows) {
    Case(row.name, [&] {
      const Input in{.SigIndices = row.indices};
      const Result<std::uint64_t> cost = in.Cost();
      // Has to come before the dereference below. When Cost fails, this assertion leaves the
      // lambda, so an absent value is never read.
      ASSERT_TRUE(NoError(cost.has_value() ? Error() : cost.error()));
      ASSERT_EQ(*cost, row.cost);
    });
  }
}

// Starts from an operation whose three parts are all valid and damages one part per row, so the
// expected error can come only from that part. The last row leaves the operation untouched and
// proves that the starting point itself passes.
void TestMintOperationVerify() {
  const OutputOwners valid_owners = Owners(1, {ids::GenerateTestShortID()});
  const Input valid_mint_input{.SigIndices = {0}};
  const MintOutput valid_mint_output{valid_owners};
  const TransferOutput valid_transfer_output{valid_owners, 1};
  const ids::ShortID g2 = ids::GenerateTestShortID();
  const ids::ShortID g3 = ids::GenerateTestShortID();

  // Returns a new operation on each call, so changing one row cannot leak into another.
  auto op = [&] {
    return MintOperation{.MintInput = valid_mint_input,
                         .MintOutput = valid_mint_output,
                         .TransferOutput = valid_transfer_output};
  };
  struct Row {
    const char* name;
    std::optional<MintOperation> op;
    Error want;
  };
  // Filled step by step rather than in one initialiser, because most rows change a part after the
  // valid operation has been added. Each change goes through rows.back() and so must directly
  // follow its own push_back.
  std::vector<Row> rows;
  rows.push_back({"nil", std::nullopt, errNilMintOperation});
  rows.push_back({"invalid mint input", op(), ErrInputIndicesNotSortedUnique});
  // Index 0 appears twice, which breaks the strictly ascending rule.
  rows.back().op->MintInput = Input{.SigIndices = {0, 0}};
  rows.push_back({"invalid mint output", op(), ErrOutputUnspendable});
  // Two signatures are demanded but there is one address, so the threshold can never be met.
  rows.back().op->MintOutput = MintOutput{Owners(2, {g2})};
  rows.push_back({"invalid transfer output", op(), ErrOutputUnoptimized});
  // A threshold of 0 needs no signature, so listing an address is redundant and is rejected as
  // unoptimized.
  rows.back().op->TransferOutput = TransferOutput{Owners(0, {g3}), 1};
  rows.push_back({"addresses not unique", op(), ErrAddrsNotSortedUnique});
  // Threshold 1 with two addresses meets the threshold rules, which leaves the repeated address as
  // the sole fault.
  rows.back().op->TransferOutput = TransferOutput{Owners(1, {Byte(0), Byte(0)}), 1};
  rows.push_back({"addresses not sorted", op(), ErrAddrsNotSortedUnique});
  // The same shape with distinct addresses in descending order; it shares the error of the
  // duplicate row.
  rows.back().op->TransferOutput = TransferOutput{Owners(1, {Byte(2), Byte(1)}), 1};
  rows.push_back({"passes verification", op(), Error()});

  for (const Row& row : rows) {
    Case(row.name, [&] {
      ASSERT_TRUE(ErrorIs(verify::Verify(row.op ? &*row.op : Absent<MintOperation>()), row.want));
    });
  }
}

// Expects one entry for the mint output and one for the transfer output. The transfer output has
// threshold 1 and no addresses, so it would not pass verification; the scenario never verifies the
// operation and looks only at the count.
void TestMintOperationOuts() {
  const MintOperation op{
      .MintInput = {.SigIndices = {0}},
      .MintOutput = {Owners(1, {ids::ShortEmpty})},
      .TransferOutput = {Owners(1, {}), 1},
  };
  ASSERT_EQ(op.Outs().size(), 2u);
}

void TestMintOperationState() { ASSERT_FALSE(verify::State<MintOperation>); }

// Shows that a mint output reports the errors of its owners unchanged: threshold 2 with one
// address gives ErrOutputUnspendable, just as it does for bare owners.
void TestMintOutputVerify() {
  const ids::ShortID g1 = ids::GenerateTestShortID();
  const ids::ShortID g2 = ids::GenerateTestShortID();
  struct Row {
    const char* name;
    std::optional<MintOutput> out;
    Error want;
  };
  const Row rows[] = {
      {"nil", std::nullopt, ErrNilOutput},
      {"invalid output owners", MintOutput{Owners(2, {g1})}, ErrOutputUnspendable},
      {"passes verification", MintOutput{Owners(1, {g2})}, Error()},
  };
  for (const Row& row : rows) {
    Case(row.name, [&] {
      ASSERT_TRUE(ErrorIs(verify::Verify(row.out ? &*row.out : Absent<MintOutput>()), row.want));
    });
  }
}

// Covers the ownership rules by themselves; the mint and transfer output scenarios expect these
// same errors from records that contain owners.
void TestOutputOwnersVerify() {
  const ids::ShortID g1 = ids::GenerateTestShortID();
  struct Row {
    const char* name;
    std::optional<OutputOwners> owners;
    Error want;
  };
  // Each failing row with owners breaks one rule: threshold 1 over 0 addresses, threshold 0 over 1
  // address, first bytes 2 then 1, and first bytes 2 then 2. One address with threshold 1 is the
  // smallest passing form here.
  const Row rows[] = {
      {"nil", std::nullopt, ErrNilOutput},
      {"threshold > num addrs", Owners(1, {}), ErrOutputUnspendable},
      {"unoptimized", Owners(0, {g1}), ErrOutputUnoptimized},
      {"not sorted", Owners(1, {Byte(2), Byte(1)}), ErrAddrsNotSortedUnique},
      {"not unique", Owners(1, {Byte(2), Byte(2)}), ErrAddrsNotSortedUnique},
      {"passes verification", Owners(1, {Byte(2)}), Error()},
  };
  for (const Row& row : rows) {
    Case(row.name, [&] {
      ASSERT_TRUE(
          ErrorIs(verify::Verify(row.owners ? &*row.owners : Absent<OutputOwners>()), row.want));
    });
  }
}

// Equality has to cover lock time, threshold and addresses, so the three unequal rows differ in
// exactly one of these each. Two null pointers count as equal.
void TestOutputOwnerEquals() {
  const ids::ShortID g1 = ids::GenerateTestShortID();
  const ids::ShortID g2 = ids::GenerateTestShortID();
  const ids::ShortID g3 = ids::GenerateTestShortID();
  // Unlike the Owners helper, this one also takes the lock time, which one of the rows has to
  // vary.
  auto owners = [](std::uint64_t locktime, std::uint32_t threshold,
                   std::vector<ids::ShortID> addrs) {
    return OutputOwners{.Locktime = locktime, .Threshold = threshold, .Addrs = std::move(addrs)};
  };
  struct Row {
    const char* name;
    std::optional<OutputOwners> first;
    std::optional<OutputOwners> second;
    bool expected;
  };
  // Several rows pair threshold 0 with two addresses, which verification would reject as
  // unoptimized. Comparison is expected to work on the plain field values, whether or not the
  // owners are valid.
  const Row rows[] = {
      {"both nil", std::nullopt, std::nullopt, true},
      {"different locktimes", owners(1, 0, {g1, g2}), owners(2, 0, {g1, g2}), false},
      {"different thresholds", owners(1, 1, {g1, g2}), owners(1, 0, {g1, g2}), false},
      {"different addresses", owners(1, 0, {g1, g3}), owners(1, 0, {g1, g2}), false},
      {"equal", owners(1, 0, {g1, g2}), owners(1, 0, {g1, g2}), true},
  };
  for (const Row& row : rows) {
    Case(row.name, [&] {
      const OutputOwners* first = row.first ? &*row.first : nullptr;
      const OutputOwners* second = row.second ? &*row.second : nullptr;
      ASSERT_EQ(Equals(first, second), row.expected);
      // The swapped call checks symmetry, and the two after it check that a value equals itself.
      // In the "both nil" row these also compare null with null.
      ASSERT_EQ(Equals(second, first), row.expected);
      ASSERT_TRUE(Equals(first, first));
      ASSERT_TRUE(Equals(second, second));
    });
  }
}

// The inner braces fill the signature indices and the number after them is the amount; the other
// transfer input scenarios use the same layout.
void TestTransferInputAmount() {
  const TransferInput in{{.SigIndices = {0, 1}}, 1};
  ASSERT_EQ(in.Amount(), 1u);
}

void TestTransferInputVerify() {
  const TransferInput in{{.SigIndices = {0, 1}}, 1};
  ASSERT_TRUE(NoError(verify::Verify(&in)));
}

void TestTransferInputVerifyNil() {
  ASSERT_TRUE(ErrorIs(verify::Verify(Absent<TransferInput>()), ErrNilInput));
}

// The indices are valid, so the zero amount is the only reason left to fail.
void TestTransferInputVerifyNoValue() {
  const TransferInput in{{.SigIndices = {0, 1}}, 0};
  ASSERT_TRUE(ErrorIs(verify::Verify(&in), ErrNoValueInput));
}

// The amount is valid here, so the error must come from the repeated index 0. This shows that a
// transfer input applies the index rule as well as its own amount rule.
void TestTransferInputVerifyDuplicated() {
  const TransferInput in{{.SigIndices = {0, 0}}, 1};
  ASSERT_TRUE(ErrorIs(verify::Verify(&in), ErrInputIndicesNotSortedUnique));
}

void TestTransferInputVerifyUnsorted() {
  const TransferInput in{{.SigIndices = {1, 0}}, 1};
  ASSERT_TRUE(ErrorIs(verify::Verify(&in), ErrInputIndicesNotSortedUnique));
}

void TestTransferInputNotState() { ASSERT_FALSE(verify::State<TransferInput>); }

// The shape shared by the transfer output scenarios: lock time 1.
TransferOutput Output(std::uint64_t amount, std::uint32_t threshold,
                      std::vector<ids::ShortID> addrs) {
  // The lock time of 1 has no bearing on these scenarios, since structural verification is given
  // the record alone and no current time.
  return TransferOutput{{.Locktime = 1, .Threshold = threshold, .Addrs = std::move(addrs)}, amount};
}

void TestOutputAmount() { ASSERT_EQ(Output(1, 1, {Byte(0)}).Amount(), 1u); }

void TestOutputVerify() {
  const TransferOutput out = Output(1, 1, {Byte(0)});
  ASSERT_TRUE(NoError(verify::Verify(&out)));
}

void TestOutputVerifyNil() {
  ASSERT_TRUE(ErrorIs(verify::Verify(Absent<TransferOutput>()), ErrNilOutput));
}

// The owners are valid (threshold 1, one address), which isolates the amount of 0.
void TestOutputVerifyNoValue() {
  const TransferOutput out = Output(0, 1, {Byte(0)});
  ASSERT_TRUE(ErrorIs(verify::Verify(&out), ErrNoValueOutput));
}

// Threshold 2 over one address cannot be met. The amount of 1 is valid, so the owners rule decides
// the result.
void TestOutputVerifyUnspendable() {
  const TransferOutput out = Output(1, 2, {Byte(0)});
  ASSERT_TRUE(ErrorIs(verify::Verify(&out), ErrOutputUnspendable));
}

// No signature is required, yet an address is listed.
void TestOutputVerifyUnoptimized() {
  const TransferOutput out = Output(1, 0, {Byte(0)});
  ASSERT_TRUE(ErrorIs(verify::Verify(&out), ErrOutputUnoptimized));
}

// First bytes 1 then 0 are descending. With threshold 1 and amount 1 the other rules hold.
void TestOutputVerifyUnsorted() {
  const TransferOutput out = Output(1, 1, {Byte(1), Byte(0)});
  ASSERT_TRUE(ErrorIs(verify::Verify(&out), ErrAddrsNotSortedUnique));
}

void TestOutputVerifyDuplicated() {
  const TransferOutput out = Output(1, 1, {Byte(0), Byte(0)});
  ASSERT_TRUE(ErrorIs(verify::Verify(&out), ErrAddrsNotSortedUnique));
}

// The counterpart of the NotState scenarios: this is the one type here for which the answer must
// be true.
void TestTransferOutputState() { ASSERT_TRUE(verify::State<TransferOutput>); }

}  // namespace

// Each name must be spelled exactly as in main.cc's fixed order, and a new scenario has to be
// added in both places, or the program ends with status 2 before running anything. The order of
// the calls here is free.
void AddRecordScenarios(tev::suite::ScenarioTable& table) {
  table.Add("TestCredentialVerify", TestCredentialVerify);
  table.Add("TestCredentialVerifyNil", TestCredentialVerifyNil);
  table.Add("TestCredentialNotState", TestCredentialNotState);
  table.Add("TestInputVerifyNil", TestInputVerifyNil);
  table.Add("TestInputCost", TestInputCost);
  table.Add("TestMintOperationVerify", TestMintOperationVerify);
  table.Add("TestMintOperationOuts", TestMintOperationOuts);
  table.Add("TestMintOperationState", TestMintOperationState);
  table.Add("TestMintOutputVerify", TestMintOutputVerify);
  table.Add("TestOutputOwnersVerify", TestOutputOwnersVerify);
  table.Add("TestOutputOwnerEquals", TestOutputOwnerEquals);
  table.Add("TestTransferInputAmount", TestTransferInputAmount);
  table.Add("TestTransferInputVerify", TestTransferInputVerify);
  table.Add("TestTransferInputVerifyNil", TestTransferInputVerifyNil);
  table.Add("TestTransferInputVerifyNoValue", TestTransferInputVerifyNoValue);
  table.Add("TestTransferInputVerifyDuplicated", TestTransferInputVerifyDuplicated);
  table.Add("TestTransferInputVerifyUnsorted", TestTransferInputVerifyUnsorted);
  table.Add("TestTransferInputNotState", TestTransferInputNotState);
  table.Add("TestOutputAmount", TestOutputAmount);
  table.Add("TestOutputVerify", TestOutputVerify);
  table.Add("TestOutputVerifyNil", TestOutputVerifyNil);
  table.Add("TestOutputVerifyNoValue", TestOutputVerifyNoValue);
  table.Add("TestOutputVerifyUnspendable", TestOutputVerifyUnspendable);
  table.Add("TestOutputVerifyUnoptimized", TestOutputVerifyUnoptimized);
  table.Add("TestOutputVerifyUnsorted", TestOutputVerifyUnsorted);
  table.Add("TestOutputVerifyDuplicated", TestOutputVerifyDuplicated);
  table.Add("TestTransferOutputState", TestTransferOutputState);
}

}  // namespace tev::secp256k1fx::suite
