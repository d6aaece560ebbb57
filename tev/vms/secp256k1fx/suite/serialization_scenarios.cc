// The binary and JSON form scenarios of secp-fx-suite: fixed byte vectors of
// the codec's wire form, and the JSON form of owners without a chain context.
#include <array>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/manager.h"
#include "tev/ids/short_id.h"
#include "tev/reflect/any.h"
#include "tev/vms/components/verify/verify.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/suite/scenarios.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::secp256k1fx::suite {
namespace {

using tev::suite::JsonEqual;
using tev::suite::NoError;
using Bytes = std::vector<std::uint8_t>;

// A manager with the default linear codec registered as version 0; no record
// type is registered, so the vectors hold no type identifier.
std::unique_ptr<codec::Manager> SetUpCodec() {
  std::unique_ptr<codec::Manager> manager = codec::NewDefaultManager();
  const Error err = manager->RegisterCodec(0, linearcodec::NewDefault());
  EXPECT_TRUE(NoError(err));
  // ASSERT_* cannot be used in a function that returns a value, so a failure is recorded with
  // EXPECT_TRUE and signalled by null. Callers must stop on null before using the manager.
  return err ? nullptr : std::move(manager);
}

// Reduces a result to its error, with success becoming the empty Error, so that NoError can judge
// it and print the text on failure.
Error ErrorOf(const Result<Bytes>& r) { return r.has_value() ? Error() : r.error(); }

// 64 ascending bytes from `first` with the pairs at 0x1D/0x1E and 0x2D/0x2E
// (relative to a multiple of 0x40) exchanged, then one 00 byte.
std::array<std::uint8_t, 65> Pattern(std::uint8_t first) {
  // For 0x40 the run covers 0x40 to 0x7F, and index 0x1D, which held 0x5D, ends up holding 0x5E.
  // The exchanged pairs are part of the expected vector below, so changing this function means
  // changing that vector too.
  std::array<std::uint8_t, 65> sig{};
  std::iota(sig.begin(), sig.begin() + 64, first);
  std::swap(sig[0x1D], sig[0x1E]);
  std::swap(sig[0x2D], sig[0x2E]);
  sig[64] = 0x00;
  return sig;
}

// Marshals two signatures and compares the result byte for byte. The credential is verified first,
// so the vector describes a record that is also structurally valid.
void TestCredentialSerialize() {
  const std::unique_ptr<codec::Manager> manager = SetUpCodec();
  ASSERT_NE(manager, nullptr);
  const Credential cred{.Sigs = {Pattern(0x00), Pattern(0x40)}};
  ASSERT_TRUE(NoError(verify::Verify(&cred)));

  // Two bytes of version 0, four bytes for the count of 2, then two signatures of 65 bytes each: 2
  // + 4 + 130 = 136 bytes. The signatures have a fixed size, so no length stands in front of
  // either one.
  const Bytes want = {
      0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
      0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
      0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1E, 0x1D, 0x1F, 0x20, 0x21, 0x22, 0x23,
      0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2E, 0x2D, 0x2F, 0x30, 0x31,
      0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
      0x00, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C,
      0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A,
      0x5B, 0x5C, 0x5E, 0x5D, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
      0x69, 0x6A, 0x6B, 0x6C, 0x6E, 0x6D, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76,
      0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x00,
  };
  const Result<Bytes> got = manager->Marshal(0, reflect::Any(&cred));
  // Stops the scenario on an error, so the dereference below is reached only with a value present.
  ASSERT_TRUE(NoError(ErrorOf(got)));
  ASSERT_EQ(*got, want);
}

// Calls MarshalJSON on owners that were given no chain context and expects success. The owners are
// never verified: their first bytes are 1 then 0, which the sorting rule would reject, so the JSON
// form must not depend on validity.
void TestMarshalJSONDoesNotRequireCtx() {
  ids::ShortID byte1 = ids::ShortEmpty;
  byte1[0] = 1;
  const OutputOwners owners{.Locktime = 2, .Threshold = 1, .Addrs = {byte1, ids::ShortEmpty}};
  const Result<std::string> got = owners.MarshalJSON();
  ASSERT_TRUE(NoError(got.has_value() ? Error() : got.error()));
  // Array order counts in this comparison, so the addresses must come out in the order they were
  // stored. The order of the three keys does not count.
  ASSERT_TRUE(JsonEqual(
      *got,
      "{\"addresses\":[\"6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt\",\"111111111111111111116DBWJs\"],"
      "\"locktime\":2,\"threshold\":1}"));
}

// The amount comes first on the wire, although the initialiser gives it after the indices.
// Integers are big-endian, so 123456789 becomes 07 5B CD 15 after four zero bytes. The total is 2
// + 8 + 4 + 2 * 4 = 22 bytes.
void TestTransferInputSerialize() {
  const std::unique_ptr<codec::Manager> manager = SetUpCodec();
  ASSERT_NE(manager, nullptr);
  const TransferInput in{{.SigIndices = {3, 7}}, 123456789};
  ASSERT_TRUE(NoError(verify::Verify(&in)));

  const Bytes want = {
      0x00, 0x00,                                      // codec version 0
      0x00, 0x00, 0x00, 0x00, 0x07, 0x5B, 0xCD, 0x15,  // Amt 123456789
      0x00, 0x00, 0x00, 0x02,                          // count of SigIndices
      0x00, 0x00, 0x00, 0x03,                          // first index
      0x00, 0x00, 0x00, 0x07,                          // second index
  };
  const Result<Bytes> got = manager->Marshal(0, reflect::Any(&in));
  ASSERT_TRUE(NoError(ErrorOf(got)));
  ASSERT_EQ(*got, want);
}

// Fixes the field order amount, lock time, threshold, addresses. The list has a four-byte count,
// but the 20-byte addresses carry no length of their own, which gives 2 + 8 + 8 + 4 + 4 + 40 = 66
// bytes.
void TestOutputSerialize() {
  const std::unique_ptr<codec::Manager> manager = SetUpCodec();
  ASSERT_NE(manager, nullptr);
  // The first byte 0x51 is below the 0xC3 that starts the other address, so listing them in this
  // order satisfies the sorting rule checked by Verify.
  const ids::ShortID a{ids::ShortID::reflect_array{0x51, 0x02, 0x5C, 0x61, 0xFB, 0xCF, 0xC0,
                                                   0x78, 0xF6, 0x93, 0x34, 0xF8, 0x34, 0xBE,
                                                   0x6D, 0xD2, 0x6D, 0x55, 0xA9, 0x55}};
  const ids::ShortID b{ids::ShortID::reflect_array{0xC3, 0x34, 0x41, 0x28, 0xE0, 0x60, 0x12,
                                                   0x8E, 0xDE, 0x35, 0x23, 0xA2, 0x4A, 0x46,
                                                   0x1C, 0x89, 0x43, 0xAB, 0x08, 0x59}};
  const TransferOutput out{{.Locktime = 54321, .Threshold = 1, .Addrs = {a, b}}, 12345};
  ASSERT_TRUE(NoError(verify::Verify(&out)));

  const Bytes want = {
      0x00, 0x00,                                                  // codec version 0
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x39,              // Amt 12345
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD4, 0x31,              // Locktime 54321
      0x00, 0x00, 0x00, 0x01,                                      // Threshold 1
      0x00, 0x00, 0x00, 0x02,                                      // count of Addrs
      0x51, 0x02, 0x5C, 0x61, 0xFB, 0xCF, 0xC0, 0x78, 0xF6, 0x93,  // A
      0x34, 0xF8, 0x34, 0xBE, 0x6D, 0xD2, 0x6D, 0x55, 0xA9, 0x55,
      0xC3, 0x34, 0x41, 0x28, 0xE0, 0x60, 0x12, 0x8E, 0xDE, 0x35,  // B
      0x23, 0xA2, 0x4A, 0x46, 0x1C, 0x89, 0x43, 0xAB, 0x08, 0x59,
  };
  const Result<Bytes> got = manager->Marshal(0, reflect::Any(&out));
  ASSERT_TRUE(NoError(ErrorOf(got)));
  ASSERT_EQ(*got, want);
}

// Checks that Addresses returns each address as a plain byte vector, in stored order.
void TestOutputAddresses() {
  ids::ShortID first = ids::ShortEmpty;
  ids::ShortID second = ids::ShortEmpty;
  std::iota(first.begin(), first.end(), std::uint8_t{0x00});
  // Continues where the first address ends: that one covers 0x00 to 0x13, this one 0x14 to 0x27.
  // All 40 bytes differ, so a swapped or shifted byte would show, and the pair is already sorted.
  std::iota(second.begin(), second.end(), std::uint8_t{0x14});
  const TransferOutput out{{.Locktime = 54321, .Threshold = 1, .Addrs = {first, second}}, 12345};
  ASSERT_TRUE(NoError(verify::Verify(&out)));

  const std::vector<Bytes> want = {
      {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
       0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13},
      {0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D,
       0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27},
  };
  ASSERT_EQ(out.Addresses(), want);
}

}  // namespace

// As with the other groups, these names must also appear in main.cc's fixed order; the sequence of
// the calls has no effect on the run.
void AddSerializationScenarios(tev::suite::ScenarioTable& table) {
  table.Add("TestCredentialSerialize", TestCredentialSerialize);
  table.Add("TestMarshalJSONDoesNotRequireCtx", TestMarshalJSONDoesNotRequireCtx);
  table.Add("TestTransferInputSerialize", TestTransferInputSerialize);
  table.Add("TestOutputSerialize", TestOutputSerialize);
  table.Add("TestOutputAddresses", TestOutputAddresses);
}

}  // namespace tev::secp256k1fx::suite
