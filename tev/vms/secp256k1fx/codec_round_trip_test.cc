// The binary form of the records read back: the fixed vectors, generated
// records and values of any kind satisfy both round-trip laws, and every
// byte string the reader accepts is exactly what the writer gives for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "tev/codec/errors.h"
#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/manager.h"
#include "tev/ids/short_id.h"
#include "tev/reflect/any.h"
#include "tev/utils/wrappers/packer.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::secp256k1fx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The Same overloads compare records field by field, one overload per kind, and the composite
// kinds build on the simpler ones.
bool Same(const Input& a, const Input& b) { return a.SigIndices == b.SigIndices; }
bool Same(const TransferInput& a, const TransferInput& b) {
  return a.Amt == b.Amt && a.SigIndices == b.SigIndices;
}
// ctx is compared as a pointer. It has no place in the binary form, so a decoded record equals its
// source only if the source's ctx was null too.
bool Same(const OutputOwners& a, const OutputOwners& b) {
  return a.Locktime == b.Locktime && a.Threshold == b.Threshold && a.Addrs == b.Addrs &&
         a.ctx == b.ctx;
}
bool Same(const MintOutput& a, const MintOutput& b) {
  // The casts select the OutputOwners overload; without them the call would resolve to this same
  // function and recurse without end.
  return Same(static_cast<const OutputOwners&>(a), static_cast<const OutputOwners&>(b));
}
bool Same(const TransferOutput& a, const TransferOutput& b) {
  return a.Amt == b.Amt &&
         Same(static_cast<const OutputOwners&>(a), static_cast<const OutputOwners&>(b));
}
bool Same(const MintOperation& a, const MintOperation& b) {
  return Same(a.MintInput, b.MintInput) && Same(a.MintOutput, b.MintOutput) &&
         Same(a.TransferOutput, b.TransferOutput);
}
bool Same(const Credential& a, const Credential& b) { return a.Sigs == b.Sigs; }

class CodecRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager and the fixture share one codec, so the types registered after this line are
    // still seen through the manager under version 0.
    ASSERT_FALSE(manager->RegisterCodec(0, codec));
    // The registration order of the Fx.
    ASSERT_FALSE(codec->RegisterType(reflect::Any::Null<TransferInput>()));
    // Type IDs follow the order of these calls, starting at 0: TransferInput is 0, MintOutput 1,
    // and so on up to OutputOwners at 6. Moving a line changes the IDs written for values of any
    // kind.
    ASSERT_FALSE(codec->RegisterType(reflect::Any::Null<MintOutput>()));
    ASSERT_FALSE(codec->RegisterType(reflect::Any::Null<TransferOutput>()));
    ASSERT_FALSE(codec->RegisterType(reflect::Any::Null<MintOperation>()));
    ASSERT_FALSE(codec->RegisterType(reflect::Any::Null<Credential>()));
    // And the two records that only stand inside others.
    ASSERT_FALSE(codec->RegisterType(reflect::Any::Null<Input>()));
    ASSERT_FALSE(codec->RegisterType(reflect::Any::Null<OutputOwners>()));
  }

  // Both laws for one record: it reads back as itself, and the bytes read
  // are the bytes it writes again.
  template <class T>
  void ExpectRoundTrip(const T& x) {
    // Marshalling through a typed pointer writes the 2-byte version and the fields, with no type
    // ID, since the reader is told the type by its destination.
    const Result<Bytes> bytes = manager->Marshal(0, &x);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    T back;
    const Result<std::uint16_t> version = manager->Unmarshal(*bytes, &back);
    ASSERT_TRUE(version.has_value()) << version.error();
    EXPECT_EQ(*version, 0);
    EXPECT_TRUE(Same(back, x));
    // Comparing bytes as well as fields catches a value that Same treats as equal but the writer
    // encodes differently.
    EXPECT_EQ(manager->Marshal(0, &back).value(), *bytes);

    // The same record as a value of any kind: its type ID, then its fields.
    const Result<Bytes> any_bytes = manager->Marshal(0, reflect::Any::Of(reflect::Any(&x)));
    // The outer Any refers to an Any, not to the record, and that extra level makes the codec
    // write a type ID.
    ASSERT_TRUE(any_bytes.has_value()) << any_bytes.error();
    // The ID takes 4 bytes. A TransferInput without indices has 2 + 8 + 4 = 14 bytes in the typed
    // form and 18 in this one.
    ASSERT_EQ(any_bytes->size(), bytes->size() + 4);
    reflect::Any held;
    ASSERT_TRUE(manager->Unmarshal(*any_bytes, &held).has_value());
    // An empty optional means another type was decoded, while a null pointer inside it would mean
    // the right type without a record, so the two are checked apart before the dereference.
    const std::optional<const T*> typed = held.As<T>();
    ASSERT_TRUE(typed.has_value()) << (held.type() ? held.type()->name : "nothing");
    ASSERT_NE(*typed, nullptr);
    EXPECT_TRUE(Same(**typed, x));
  }

  // The second law on every truncation and every one-byte change of `good`:
  // whatever is accepted writes back to exactly the bytes read.
  template <class T>
  void ExpectOnlyCanonicalAccepted(const Bytes& good) {
    std::vector<Bytes> inputs;
    // Room for n truncations, 3n changed copies and one longer copy: the 22-byte TransferInput
    // vector gives 22 + 66 + 1 = 89 inputs.
    inputs.reserve(4 * good.size() + 1);
    // The prefixes run from the empty one up to one byte short of the whole; the unchanged vector
    // is left to the caller.
    for (auto end = good.begin(); end != good.end(); ++end) inputs.emplace_back(good.begin(), end);
    for (std::size_t i = 0; i < good.size(); ++i) {
      // No mask is zero, so each copy really differs from the original: 0x03 becomes 0x02, 0x83
      // and 0xFC. The changes reach the version and the counts as well as the field data.
      for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
        Bytes b = good;
        b[i] ^= flip;
        inputs.push_back(std::move(b));
      }
    }
    // One extra byte after a complete record: a reader that ignored it would break the law,
    // because writing back would not reproduce it.
    Bytes longer = good;
    longer.push_back(0);
    inputs.push_back(longer);
    std::size_t accepted = 0;
    for (const Bytes& b : inputs) {
      T got;
      // Refusal is a permitted outcome for any input; only accepted ones have something to prove.
      if (!manager->Unmarshal(b, &got).has_value()) continue;
      ++accepted;
      EXPECT_EQ(manager->Marshal(0, &got).value(), b);
    }
    // These bounds keep the loop from passing emptily. With nothing accepted the comparison above
    // would never have run, and with everything accepted the reader would have refused not even a
    // truncated record.
    EXPECT_GT(accepted, 0u);
    EXPECT_LT(accepted, inputs.size());
  }

  // GoogleTest builds a new fixture for each test, so every test starts with an empty codec and
  // SetUp can register the same types again.
  std::shared_ptr<linearcodec::LinearCodec> codec = linearcodec::NewDefault();
  std::unique_ptr<codec::Manager> manager = codec::NewDefaultManager();
};

// Fills 64 bytes counting up from `first` and leaves the last one 0, then swaps two neighbouring
// pairs. For 0x00, position 0x1D holds 0x1E and 0x1E holds 0x1D; for 0x40 the same places hold
// 0x5E and 0x5D.
std::array<std::uint8_t, 65> Pattern(std::uint8_t first) {
  std::array<std::uint8_t, 65> sig{};
  std::iota(sig.begin(), sig.begin() + 64, first);
  std::swap(sig[0x1D], sig[0x1E]);
  std::swap(sig[0x2D], sig[0x2E]);
  return sig;
}

TEST_F(CodecRoundTripTest, FixedVectorsReadBack) {
  {
    // Two bytes of version and a 4-byte count of 2. The signatures follow without lengths of their
    // own, so the total is 6 + 2 * 65 = 136.
    Bytes want = {0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
    const auto p1 = Pattern(0x00), p2 = Pattern(0x40);
    want.insert(want.end(), p1.begin(), p1.end());
    want.insert(want.end(), p2.begin(), p2.end());
    ASSERT_EQ(want.size(), 136u);
    Credential got;
    ASSERT_TRUE(manager->Unmarshal(want, &got).has_value());
    EXPECT_TRUE(Same(got, Credential{.Sigs = {p1, p2}}));
    EXPECT_EQ(manager->Marshal(0, &got).value(), want);
    ExpectOnlyCanonicalAccepted<Credential>(want);
  }
  {
    // Version in 2 bytes, amount 0x075BCD15 = 123456789 in 8, a count of 2 in 4, then the indices
    // 3 and 7 in 4 each: 22 bytes, all big-endian.
    const Bytes want = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x5B, 0xCD, 0x15, 0x00,
                        0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x07};
    TransferInput got;
    ASSERT_TRUE(manager->Unmarshal(want, &got).has_value());
    TransferInput expected;
    expected.Amt = 123456789;
    expected.SigIndices = {3, 7};
    EXPECT_TRUE(Same(got, expected));
    EXPECT_EQ(manager->Marshal(0, &got).value(), want);
    ExpectOnlyCanonicalAccepted<TransferInput>(want);
  }
  {
    const ids::ShortID a(std::array<std::uint8_t, 20>{0x51, 0x02, 0x5C, 0x61, 0xFB, 0xCF, 0xC0,
                                                      0x78, 0xF6, 0x93, 0x34, 0xF8, 0x34, 0xBE,
                                                      0x6D, 0xD2, 0x6D, 0x55, 0xA9, 0x55});
    const ids::ShortID b(std::array<std::uint8_t, 20>{0xC3, 0x34, 0x41, 0x28, 0xE0, 0x60, 0x12,
                                                      0x8E, 0xDE, 0x35, 0x23, 0xA2, 0x4A, 0x46,
                                                      0x1C, 0x89, 0x43, 0xAB, 0x08, 0x59});
    // After the version come the amount 0x3039 = 12345, the locktime 0xD431 = 54321, the threshold
    // 1 and the address count 2. That makes 2 + 8 + 8 + 4 + 4 = 26 bytes, and two 20-byte
    // addresses bring it to 66.
    Bytes want = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x39, 0x00, 0x00, 0x00,
                  0x00, 0x00, 0x00, 0xD4, 0x31, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02};
    want.insert(want.end(), a.begin(), a.end());
    want.insert(want.end(), b.begin(), b.end());
    ASSERT_EQ(want.size(), 66u);
    TransferOutput got;
    ASSERT_TRUE(manager->Unmarshal(want, &got).has_value());
    TransferOutput expected;
    expected.Amt = 12345;
    expected.Locktime = 54321;
    expected.Threshold = 1;
    expected.Addrs = {a, b};
    EXPECT_TRUE(Same(got, expected));
    EXPECT_EQ(manager->Marshal(0, &got).value(), want);
    ExpectOnlyCanonicalAccepted<TransferOutput>(want);
  }
}

// Draws records from one seeded engine. Each draw advances it, so adding or reordering calls
// changes all later records; the standard leaves the distributions' algorithms open, so values can
// also differ between standard libraries.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  std::uint64_t Long() { return std::uniform_int_distribution<std::uint64_t>()(rng_); }
  std::uint32_t Int() { return std::uniform_int_distribution<std::uint32_t>()(rng_); }
  // Both ends are included, so empty lists turn up as well as lists of up to four.
  std::size_t Count() { return std::uniform_int_distribution<std::size_t>(0, 4)(rng_); }

  Input MakeInput() {
    Input in;
    // Indices stay as drawn, neither sorted nor made unique, so many of these inputs would not
    // pass structural verification.
    for (std::size_t n = Count(); n > 0; --n) in.SigIndices.push_back(Int());
    return in;
  }
  // Taking the base type lets it serve owners, mint outputs and transfer outputs alike. It appends
  // to Addrs without clearing, so it expects a fresh record, and it leaves ctx alone.
  void Fill(OutputOwners& o) {
    o.Locktime = Long();
    o.Threshold = Int();
    for (std::size_t n = Count(); n > 0; --n) {
      ids::ShortID a;
      // The cast keeps the low 8 bits of each draw.
      for (auto& byte : a) byte = static_cast<std::uint8_t>(Int());
      o.Addrs.push_back(a);
    }
  }
  TransferOutput MakeTransferOutput() {
    TransferOutput out;
    out.Amt = Long();
    Fill(out);
    return out;
  }
  MintOutput MakeMintOutput() {
    MintOutput out;
    Fill(out);
    return out;
  }
  Credential MakeCredential() {
    Credential c;
    for (std::size_t n = Count(); n > 0; --n) {
      std::array<std::uint8_t, 65> sig{};
      for (auto& byte : sig) byte = static_cast<std::uint8_t>(Int());
      c.Sigs.push_back(sig);
    }
    return c;
  }

 private:
  std::mt19937 rng_;
};

// Generated records of every kind, unchecked (the codec does not verify).
TEST_F(CodecRoundTripTest, GeneratedRecordsReadBack) {
  Generator gen(20261220);
  for (int i = 0; i < 50; ++i) {
    // Adds the round number to failure messages, which would otherwise point only into the shared
    // helper.
    SCOPED_TRACE(i);
    ExpectRoundTrip(gen.MakeInput());
    TransferInput ti;
    ti.Amt = gen.Long();
    ti.SigIndices = gen.MakeInput().SigIndices;
    ExpectRoundTrip(ti);
    OutputOwners owners;
    gen.Fill(owners);
    ExpectRoundTrip(owners);
    ExpectRoundTrip(gen.MakeTransferOutput());
    ExpectRoundTrip(gen.MakeMintOutput());
    // Braced initialisers are evaluated left to right, so the three draws reach the shared engine
    // in a fixed order; ordinary function arguments would not promise that.
    ExpectRoundTrip(MintOperation{gen.MakeInput(), gen.MakeMintOutput(), gen.MakeTransferOutput()});
    ExpectRoundTrip(gen.MakeCredential());
  }
}

TEST_F(CodecRoundTripTest, HostErrors) {
  // A list of 2^31 - 1 addresses declared in a 10-byte input: refused at
  // once, with nothing allocated for it.
  const Bytes huge = {0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
  Input in;
  const Result<std::uint16_t> r = manager->Unmarshal(huge, &in);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(errors::Is(r.error(), wrappers::ErrInsufficientLength)) << r.error();
  EXPECT_TRUE(in.SigIndices.empty());
  // Capacity shows what emptiness cannot: a reservation made from the declared count and then
  // abandoned.
  EXPECT_EQ(in.SigIndices.capacity(), 0u);

  // A value of any kind whose type ID names no registered type.
  reflect::Any held;
  // Version 0 followed by type ID 9, while the seven registered types take only 0 to 6.
  const Result<std::uint16_t> unknown =
      manager->Unmarshal(Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x09}, &held);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(errors::Is(unknown.error(), codec::ErrUnknownTypeID)) << unknown.error();
  // A refused read must leave the destination holding nothing.
  EXPECT_FALSE(held.has_value());
}

}  // namespace
}  // namespace tev::secp256k1fx
