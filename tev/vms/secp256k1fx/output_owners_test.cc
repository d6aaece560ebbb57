/*
 * Tests `OutputOwners` on its own: the order of its shape rules, equality with absent records,
 * address copies and sorting, and its JSON and binary forms. Several inputs are deliberately out
 * of order or break two rules at once, to show which rule is reported and which operations keep
 * the list order. Byte values around 0x80 check that addresses compare as unsigned bytes.
 */
#include "tev/vms/secp256k1fx/output_owners.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/manager.h"
#include "tev/consensus/context/context.h"
#include "tev/ids/short_id.h"
#include "tev/reflect/any.h"
#include "tev/reflect/equal.h"
#include "tev/vms/components/verify/verify.h"

namespace tev::secp256k1fx {
namespace {

// The address whose first byte is `b` and whose other bytes are 0.
ids::ShortID Byte(std::uint8_t b) {
  // Zeroes all bytes first, so ids made here differ only in their first byte.
  ids::ShortID id{};
  id[0] = b;
  return id;
}

TEST(OutputOwnersTest, VerifyRulesInOrder) {
  struct Row {
    const char* name;
    std::uint32_t threshold;
    std::vector<ids::ShortID> addrs;
    const errors::Sentinel* want;  // nullptr: valid
  };
  // Rows that break two rules pin down the order. For example, threshold 3 with addresses 2, 1 is
  // both short of addresses and descending, and must report the count; threshold 0 with the same
  // list must report the optimization rule.
  const Row rows[] = {
      {"threshold above count", 1, {}, &ErrOutputUnspendable},
      {"count rule before optimization rule", 2, {Byte(1)}, &ErrOutputUnspendable},
      {"zero threshold with an address", 0, {Byte(1)}, &ErrOutputUnoptimized},
      {"optimization rule before order rule", 0, {Byte(2), Byte(1)}, &ErrOutputUnoptimized},
      {"count rule before order rule", 3, {Byte(2), Byte(1)}, &ErrOutputUnspendable},
      {"descending", 1, {Byte(2), Byte(1)}, &ErrAddrsNotSortedUnique},
      {"repeated", 2, {Byte(2), Byte(2)}, &ErrAddrsNotSortedUnique},
      {"bytes compare unsigned", 1, {Byte(0x80), Byte(0x7f)}, &ErrAddrsNotSortedUnique},
      {"anyone can spend", 0, {}, nullptr},
      {"single address", 1, {Byte(2)}, nullptr},
      {"ascending unsigned", 2, {Byte(0x7f), Byte(0x80)}, nullptr},
      {"threshold below count", 1, {Byte(0), Byte(1), Byte(2)}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const OutputOwners owners{.Locktime = 0, .Threshold = row.threshold, .Addrs = row.addrs};
    // Goes through `verify::Verify`, the same entry point that handles the null record after the
    // loop.
    const Error got = verify::Verify(&owners);
    if (row.want == nullptr) {
      EXPECT_FALSE(got) << got.Text();
    } else {
      EXPECT_TRUE(errors::Is(got, *row.want)) << got.Text();
    }
  }
  EXPECT_TRUE(errors::Is(verify::Verify(static_cast<const OutputOwners*>(nullptr)), ErrNilOutput));
}

TEST(OutputOwnersTest, Equals) {
  // One row stores the address of this context, so it must outlive the rows.
  static const context::Context kContext{};
  using Owners = std::optional<OutputOwners>;
  const ids::ShortID a = Byte(1), b = Byte(2), c = Byte(3);
  struct Row {
    const char* name;
    Owners first, second;
    bool want;
  };
  // The initialisers list locktime, threshold, addresses and context. Each unequal pair of present
  // records differs in one respect only, so leaving out any comparison makes a row fail. The
  // "equal" row has threshold 0 with two addresses, which `Verify` would refuse; equality does not
  // look at validity.
  const Row rows[] = {
      {"both absent", std::nullopt, std::nullopt, true},
      {"one absent", OutputOwners{}, std::nullopt, false},
      {"locktime", OutputOwners{1, 0, {a, b}}, OutputOwners{2, 0, {a, b}}, false},
      {"threshold", OutputOwners{1, 1, {a, b}}, OutputOwners{1, 0, {a, b}}, false},
      {"second address", OutputOwners{1, 0, {a, c}}, OutputOwners{1, 0, {a, b}}, false},
      {"address order", OutputOwners{1, 0, {b, a}}, OutputOwners{1, 0, {a, b}}, false},
      {"address count", OutputOwners{1, 0, {a}}, OutputOwners{1, 0, {a, b}}, false},
      {"equal", OutputOwners{1, 0, {a, b}}, OutputOwners{1, 0, {a, b}}, true},
      {"another JSON context", OutputOwners{1, 0, {a, b}, &kContext}, OutputOwners{1, 0, {a, b}},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty optional becomes a null pointer, which is how an absent record reaches `Equals`.
    const OutputOwners* first = row.first ? &*row.first : nullptr;
    const OutputOwners* second = row.second ? &*row.second : nullptr;
    // Checked in both directions, since the result must not depend on which side is absent or
    // comes first.
    EXPECT_EQ(Equals(first, second), row.want);
    EXPECT_EQ(Equals(second, first), row.want);
    // The same pointer on both sides is equal, even when it is null.
    EXPECT_TRUE(Equals(first, first));
    EXPECT_TRUE(Equals(second, second));
    // The member form needs a record to be called on; only its argument may be null.
    if (first != nullptr) {
      EXPECT_EQ(first->Equals(second), row.want);
    }
    // The equality of the declared fields, which other faces use, agrees.
    EXPECT_EQ(reflect::Equal(first, second), row.want);
    EXPECT_EQ(reflect::Equal(second, first), row.want);
  }
}

TEST(OutputOwnersTest, AddressesAreFreshCopiesInListOrder) {
  // Descending on purpose: if `Addresses` sorted its result, 4 would come first.
  const OutputOwners owners{.Locktime = 0, .Threshold = 1, .Addrs = {Byte(9), Byte(4)}};
  std::vector<std::vector<std::uint8_t>> got = owners.Addresses();
  // Stops the test before `got[0]` and `got[1]` are read from a shorter list.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], Byte(9).Bytes());
  EXPECT_EQ(got[1], Byte(4).Bytes());
  // Overwriting a byte of the copy must leave the record's own address at 9.
  got[0][0] = 0xff;
  EXPECT_EQ(owners.Addrs[0], Byte(9));
  EXPECT_TRUE(OutputOwners{}.Addresses().empty());
}

TEST(OutputOwnersTest, SortOrdersAddressesUnsigned) {
  // As a signed byte 0x80 would be -128 and sort first; compared unsigned it is 128 and goes after
  // 0x7f, which is 127.
  OutputOwners owners{.Locktime = 0, .Threshold = 1, .Addrs = {Byte(0x80), Byte(2), Byte(0x7f)}};
  owners.Sort();
  EXPECT_EQ(owners.Addrs, (std::vector<ids::ShortID>{Byte(2), Byte(0x7f), Byte(0x80)}));
}

TEST(OutputOwnersTest, MarshalJSON) {
  // The addresses keep their list order even when the owners do not verify.
  const OutputOwners owners{.Locktime = 2, .Threshold = 1, .Addrs = {Byte(1), Byte(0)}};
  // The expected text starts with the address of `Byte(1)`, followed by the all-zero one, matching
  // the list.
  EXPECT_EQ(owners.MarshalJSON().value(),
            R"({"addresses":["6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt","111111111111111111116DBWJs"],)"
            R"("locktime":2,"threshold":1})");
  // An empty address list is written as `[]`, not as null or a missing member.
  EXPECT_EQ(OutputOwners{}.MarshalJSON().value(), R"({"addresses":[],"locktime":0,"threshold":0})");
  // The largest values of both number types must come out digit for digit; a detour through a
  // double would round the locktime, as it is above 2^53.
  const OutputOwners big{.Locktime = 18446744073709551615u, .Threshold = 4294967295u, .Addrs = {}};
  EXPECT_EQ(big.MarshalJSON().value(),
            R"({"addresses":[],"locktime":18446744073709551615,"threshold":4294967295})");
}

// The marker and the chain context are neither written nor refused.
TEST(OutputOwnersTest, BinaryFormSkipsMarkerAndContext) {
  std::unique_ptr<codec::Manager> manager = codec::NewDefaultManager();
  ASSERT_FALSE(manager->RegisterCodec(0, linearcodec::NewDefault()));
  const context::Context ctx{};
  // The locktime's eight bytes all differ, so the expected output shows that the most significant
  // byte comes first.
  OutputOwners owners{.Locktime = 0x0102030405060708, .Threshold = 2, .Addrs = {Byte(1), Byte(2)}};
  // Set to a real context, so the test would notice if the pointer affected the bytes.
  owners.ctx = &ctx;
  // Two version bytes, eight of locktime, four of threshold and four of address count: 18 bytes
  // before the addresses.
  std::vector<std::uint8_t> want = {0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                    0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02};
  // Each address adds its first byte and 19 zeros, so two of them bring the total to 18 + 40 = 58
  // bytes.
  for (std::uint8_t b : {1, 2}) {
    want.push_back(b);
    want.resize(want.size() + 19, 0x00);
  }
  const Result<std::vector<std::uint8_t>> got = manager->Marshal(0, reflect::Any(&owners));
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(*got, want);
}

}  // namespace
}  // namespace tev::secp256k1fx
