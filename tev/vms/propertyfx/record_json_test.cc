// The JSON forms of all twelve records of both extensions read back: fixed
// vectors, the two round-trip laws on generated records, the strict reader's
// refusals, and the envelope of a value of any kind.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/manager.h"
#include "tev/reflect/json.h"
#include "tev/utils/formatting/address/address.h"
#include "tev/utils/json/strict.h"
#include "tev/vms/propertyfx/any_json.h"
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/propertyfx/test_util.h"
#include "tev/vms/secp256k1fx/any_json.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/json_reading.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::propertyfx {
namespace {

namespace sfx = secp256k1fx;
using Sig = std::array<std::uint8_t, 65>;

// The record's fields after the codec version, as a host stores them.
template <class T>
std::vector<std::uint8_t> CodecBytes(const T& record) {
  // Built once per record type on first use. An `Error` converts to true on failure, so
  // EXPECT_FALSE means the registration succeeded. Version 0 here must match the version passed to
  // `Marshal` below.
  static const auto manager = [] {
    auto m = codec::NewDefaultManager();
    EXPECT_FALSE(m->RegisterCodec(0, linearcodec::NewDefault()));
    return m;
  }();
  auto bytes = manager->Marshal(0, reflect::Any(&record));
  EXPECT_TRUE(bytes.has_value()) << bytes.error().Text();
  // A failed write has already been reported, and the empty result lets the test continue. Two
  // failed writes would compare equal, but the test is marked as failed by then.
  return bytes.value_or(std::vector<std::uint8_t>{});
}

// The inverse of `CodecBytes`: the version is taken from the front of the bytes, so this manager
// must register the same version 0.
template <class T>
T FromBytes(const std::vector<std::uint8_t>& bytes) {
  static const auto manager = [] {
    auto m = codec::NewDefaultManager();
    EXPECT_FALSE(m->RegisterCodec(0, linearcodec::NewDefault()));
    return m;
  }();
  T record;
  auto version = manager->Unmarshal(bytes, &record);
  EXPECT_TRUE(version.has_value()) << version.error().Text();
  return record;
}

// Writes through the general `reflect::MarshalJSON` rather than a member, so kinds with and
// without their own `MarshalJSON` take the same route.
template <class T>
std::string JSON(const T& record) {
  auto json = reflect::MarshalJSON(record);
  EXPECT_TRUE(json.has_value()) << json.error().Text();
  return json.value_or("");
}

using testing::AddrByte;

// Generated records: every field random, lists of 0 to 4 items, numbers
// drawn to reach the ends of their ranges.
class Gen {
 public:
  explicit Gen(std::uint64_t seed) : rng_(seed) {}

  // A quarter of the draws give 0 and a quarter give one of the two largest values. The rest shift
  // a random number right by 0 to 63 bits, which spreads them over short and long decimal texts
  // and keeps the shift below the type's width.
  std::uint64_t U64() {
    switch (rng_() % 4) {
      case 0:
        return 0;
      case 1:
        return UINT64_MAX - rng_() % 2;
      default:
        return rng_() >> (rng_() % 64);
    }
  }
  // Keeping the low 32 bits preserves the extremes: 0 stays 0, and UINT64_MAX becomes UINT32_MAX.
  std::uint32_t U32() { return static_cast<std::uint32_t>(U64()); }
  std::size_t Count() { return rng_() % 5; }
  ids::ShortID Addr() {
    ids::ShortID id{};
    for (auto& b : id) b = static_cast<std::uint8_t>(rng_());
    return id;
  }
  Sig Signature() {
    Sig sig{};
    for (auto& b : sig) b = static_cast<std::uint8_t>(rng_());
    return sig;
  }

  // Addresses are not sorted and the threshold is not tied to their number, so many of these
  // records would fail `Verify`. That is acceptable here, since the round trips never call it.
  sfx::OutputOwners Owners() {
    sfx::OutputOwners o;
    o.Locktime = U64();
    o.Threshold = U32();
    // `Count` is drawn once, in the loop's initialiser. Calling it in the condition would change
    // the length during the loop and shift every later draw.
    for (std::size_t n = Count(); n > 0; --n) o.Addrs.push_back(Addr());
    return o;
  }
  sfx::Input In() {
    sfx::Input in;
    for (std::size_t n = Count(); n > 0; --n) in.SigIndices.push_back(U32());
    return in;
  }
  sfx::Credential Cred() {
    sfx::Credential c;
    for (std::size_t n = Count(); n > 0; --n) c.Sigs.push_back(Signature());
    return c;
  }

  // Declared without a general definition, so a kind added to the type list without its own
  // specialisation fails to link instead of being tested with an empty record.
  template <class T>
  T Make();

 private:
  // Every draw advances this engine, so a record depends on the seed and on all draws made before
  // it.
  std::mt19937_64 rng_;
};

template <>
sfx::OutputOwners Gen::Make() {
  return Owners();
}
template <>
sfx::TransferOutput Gen::Make() {
  // Braced initialisers are evaluated left to right, so the owners are drawn before the amount and
  // a seed gives the same record on every run. Function arguments would not guarantee that order.
  return {Owners(), U64()};
}
template <>
sfx::MintOutput Gen::Make() {
  return {Owners()};
}
template <>
sfx::Input Gen::Make() {
  return In();
}
template <>
sfx::TransferInput Gen::Make() {
  return {In(), U64()};
}
template <>
sfx::MintOperation Gen::Make() {
  // The inner braces initialise the embedded owners of each output, which are aggregates with a
  // base. The two outputs get separate draws, so mixing them up would change the bytes.
  return {.MintInput = In(), .MintOutput = {Owners()}, .TransferOutput = {Owners(), U64()}};
}
template <>
sfx::Credential Gen::Make() {
  return Cred();
}
template <>
MintOutput Gen::Make() {
  return {Owners()};
}
template <>
OwnedOutput Gen::Make() {
  return {Owners()};
}
template <>
MintOperation Gen::Make() {
  // The two outputs are drawn independently, so the minted owners differ from the carried-forward
  // ones and a swapped field cannot go unnoticed.
  return {.MintInput = In(), .MintOutput = {Owners()}, .OwnedOutput = {Owners()}};
}
template <>
BurnOperation Gen::Make() {
  return {In()};
}
template <>
Credential Gen::Make() {
  return {Cred()};
}

// The fixture holds no state; it exists only to run the same body once for each kind.
template <class T>
class RecordJSONLaws : public ::testing::Test {};

using AllKinds =
    ::testing::Types<sfx::OutputOwners, sfx::TransferOutput, sfx::MintOutput, sfx::Input,
                     sfx::TransferInput, sfx::MintOperation, sfx::Credential, MintOutput,
                     OwnedOutput, MintOperation, BurnOperation, Credential>;
TYPED_TEST_SUITE(RecordJSONLaws, AllKinds);

// bytes -> record -> JSON -> record -> bytes gives the same bytes, and
// JSON -> record -> JSON the same text; the envelope of each kind reads back
// to the same record.
TYPED_TEST(RecordJSONLaws, RoundTripsOnGeneratedRecords) {
  // The seed is fixed for each type, so a failure repeats. Kinds of equal size get the same
  // sequence of draws.
  Gen gen(0x7e5f0 + sizeof(TypeParam));
  for (int i = 0; i < 200; ++i) {
    const TypeParam original = gen.Make<TypeParam>();
    const std::vector<std::uint8_t> bytes = CodecBytes(original);
    // The JSON is written from the decoded record, not from the original, so the chain starts from
    // what a host would read out of storage.
    const TypeParam decoded = FromBytes<TypeParam>(bytes);
    const std::string json = JSON(decoded);

    TypeParam read;
    ASSERT_FALSE(read.UnmarshalJSON(json)) << json;
    // Comparing codec bytes covers all serialised fields without an equality operator. The JSON
    // comparison that follows catches a reader that changes what is written next.
    ASSERT_EQ(CodecBytes(read), bytes) << json;
    ASSERT_EQ(JSON(read), json);

    const std::string envelope = sfx::MarshalAnyJSON(reflect::Any(&read)).value();
    // Each extension's envelope reader knows only its own kinds, so the prefix of the type name
    // selects the reader. Using one reader for all kinds would refuse the others as unknown.
    auto any = std::string_view(TypeParam::kTypeName).starts_with("propertyfx.")
                   ? UnmarshalAnyJSON(envelope)
                   : sfx::UnmarshalAnyJSON(envelope);
    ASSERT_TRUE(any.has_value()) << any.error().Text();
    // The kind must be confirmed before `As` is dereferenced on the next line, since `As` is empty
    // for any other kind.
    ASSERT_TRUE(any->Is<TypeParam>()) << envelope;
    ASSERT_EQ(CodecBytes(*any->As<TypeParam>()), bytes);
  }
}

// Fixed vectors: the text of each kind's JSON form reads into the record
// that writes it.
TEST(RecordJSONTest, FixedVectors) {
  const std::string a = AddrByte(1).String();  // 6HgC8KRBEhXYbF4riJyJFLSHt37UNuRt
  const std::string z = ids::ShortID{}.String();
  // The zero address stands after AddrByte(1), which is descending order. The reader keeps the
  // order as written; refusing it is left to `Verify`.
  const std::string owners_json =
      R"({"addresses":[")" + a + R"(",")" + z + R"("],"locktime":2,"threshold":1})";
  const sfx::OutputOwners owners{.Locktime = 2, .Threshold = 1, .Addrs = {AddrByte(1), {}}};
  Sig sig{};
  // Only the last of the 65 bytes is set, so the text is 128 zero digits followed by "01". A
  // reader that dropped or shifted a byte would give a different record.
  sig[64] = 1;
  const std::string sig_text = "0x" + std::string(128, '0') + "01";
  // Amount and threshold are the largest values of their types. An amount of 2^64 - 1 also rules
  // out reading through a double, which is exact for all integers only up to 2^53.
  const std::string transfer_json =
      R"({"addresses":[")" + a +
      R"("],"amount":18446744073709551615,"locktime":0,"threshold":4294967295})";
  const sfx::TransferOutput transfer{
      {.Locktime = 0, .Threshold = UINT32_MAX, .Addrs = {AddrByte(1)}}, UINT64_MAX};

  // The text is checked both ways, so it must be exactly what the writer produces: no spaces, and
  // keys in the writer's order. The ASSERT leaves only the lambda, so later vectors still run
  // after one fails.
  const auto check = [](const auto& want, const std::string& text) {
    SCOPED_TRACE(text);
    std::remove_cvref_t<decltype(want)> got;
    ASSERT_FALSE(got.UnmarshalJSON(text));
    EXPECT_EQ(CodecBytes(got), CodecBytes(want));
    EXPECT_EQ(JSON(want), text);
  };
  check(owners, owners_json);
  // An empty list is written as [] and not as null, which the strict reader depends on.
  check(sfx::OutputOwners{}, R"({"addresses":[],"locktime":0,"threshold":0})");
  check(transfer, transfer_json);
  // The embedded owners add no nesting and no kind name, so this text equals that of plain owners.
  // Only an envelope tells such kinds apart.
  check(sfx::MintOutput{owners}, owners_json);
  check(sfx::Input{.SigIndices = {0, 4294967295}}, R"({"signatureIndices":[0,4294967295]})");
  // The amount sits beside the embedded input's key in the same object, not in a nested one.
  check(sfx::TransferInput{{.SigIndices = {3}}, 7}, R"({"amount":7,"signatureIndices":[3]})");
  check(
      sfx::MintOperation{
          .MintInput = {.SigIndices = {}}, .MintOutput = {owners}, .TransferOutput = transfer},
      R"({"mintInput":{"signatureIndices":[]},"mintOutput":)" + owners_json +
          R"(,"transferOutput":)" + transfer_json + "}");
  check(sfx::Credential{.Sigs = {sig}}, R"({"signatures":[")" + sig_text + R"("]})");
  check(sfx::Credential{}, R"({"signatures":[]})");
  check(MintOutput{owners}, owners_json);
  check(OwnedOutput{owners}, owners_json);
  // The untouched owned output must still appear in full, with an empty list and zeros.
  check(MintOperation{.MintInput = {.SigIndices = {0}}, .MintOutput = {owners}, .OwnedOutput = {}},
        R"({"mintInput":{"signatureIndices":[0]},"mintOutput":)" + owners_json +
            R"(,"ownedOutput":{"addresses":[],"locktime":0,"threshold":0}})");
  check(BurnOperation{{.SigIndices = {1, 2}}}, R"({"signatureIndices":[1,2]})");
  check(Credential{{.Sigs = {sig, sig}}},
        R"({"signatures":[")" + sig_text + R"(",")" + sig_text + R"("]})");

  // Whitespace and key order are the reader's to ignore.
  check(owners, owners_json);
  // Read directly and not through `check`, because the writer would never reproduce this spacing
  // or key order.
  sfx::OutputOwners spaced;
  ASSERT_FALSE(spaced.UnmarshalJSON("\n { \"threshold\" : 1 , \"locktime\":2,\"addresses\": [ \"" +
                                    a + "\" ,\"" + z + "\"] }\t"));
  EXPECT_EQ(CodecBytes(spaced), CodecBytes(owners));

  // The chain-prefixed bech32 form the writer uses with a chain context.
  const std::string bech32 = address::Format("X", "tev", AddrByte(1)).value();
  // One list mixes a bech32 address with the plain text of the zero address, so the form is
  // recognised for each item and not once per list.
  sfx::OutputOwners prefixed;
  ASSERT_FALSE(prefixed.UnmarshalJSON(R"({"addresses":[")" + bech32 + R"(",")" + z +
                                      R"("],"locktime":2,"threshold":1})"));
  EXPECT_EQ(CodecBytes(prefixed), CodecBytes(owners));
}

// Each refusal is its own error value and names where it stands.
TEST(RecordJSONTest, RefusesAnythingButTheForm) {
  const std::string a = AddrByte(1).String();
  // "0x" and 130 lower-case digits, two for each of the 65 bytes.
  const std::string good_sig = "0x" + std::string(130, 'a');
  // The arguments are pasted in as raw JSON, so a case can put the wrong type or a malformed
  // number in one field while the other two stay valid.
  const auto owners = [&](const std::string& addresses, const std::string& locktime,
                          const std::string& threshold) {
    return R"({"addresses":)" + addresses + R"(,"locktime":)" + locktime + R"(,"threshold":)" +
           threshold + "}";
  };
  // A null `want` marks a control that must be accepted. An empty `names` turns the text check
  // off, because an empty string is found in any text.
  struct Case {
    const char* name;
    std::string text;
    const errors::Sentinel* want;
    std::string names;  // a part of the error text
  };
  const std::vector<Case> cases = {
      {"missing key", R"({"addresses":[],"locktime":0})", &sfx::ErrJSONMissingKey, "\"threshold\""},
      {"unknown key", R"({"addresses":[],"locktime":0,"threshold":0,"amount":1})",
       &sfx::ErrJSONUnknownKey, "\"amount\""},
      {"duplicate key", R"({"addresses":[],"locktime":0,"threshold":0,"locktime":0})",
       &sfx::ErrJSONDuplicateKey, "\"locktime\""},
      {"escaped key", R"({"addresses":[],"\u006cocktime":0,"threshold":0})",
       &sfx::ErrJSONUnknownKey, "\\u006cocktime"},
      {"not an object", "[]", &sfx::ErrJSONWrongType, "want an object, got an array"},
      {"null", "null", &sfx::ErrJSONWrongType, "got null"},
      {"fraction", owners("[]", "1.0", "0"), &sfx::ErrJSONBadNumber, "locktime"},
      {"exponent", owners("[]", "1e3", "0"), &sfx::ErrJSONBadNumber, "locktime"},
      {"sign", owners("[]", "-1", "0"), &sfx::ErrJSONBadNumber, "locktime"},
      {"negative zero", owners("[]", "-0", "0"), &sfx::ErrJSONBadNumber, "locktime"},
      {"leading zero", owners("[]", "01", "0"), &json::ErrMalformedJSON, ""},
      {"quoted number", owners("[]", "\"1\"", "0"), &sfx::ErrJSONWrongType, "locktime"},
      {"over 64 bits", owners("[]", "18446744073709551616", "0"), &sfx::ErrJSONNumberRange,
       "locktime"},
      {"over 32 bits", owners("[]", "0", "4294967296"), &sfx::ErrJSONNumberRange, "threshold"},
      {"addresses not a list", owners("{}", "0", "0"), &sfx::ErrJSONWrongType, "addresses"},
      {"address not a string", owners("[1]", "0", "0"), &sfx::ErrJSONWrongType, "addresses[0]"},
      {"bad CB58", owners(R"([")" + a + R"(","111"])", "0", "0"), &sfx::ErrJSONBadAddress,
       "addresses[1]"},
      {"escaped address", owners(R"(["\u0036)" + a.substr(1) + R"("])", "0", "0"),
       &sfx::ErrJSONWrongType, "escapes"},
      {"another hrp",
       owners(R"([")" + address::Format("X", "abc", AddrByte(1)).value() + R"("])", "0", "0"),
       &sfx::ErrJSONBadAddress, "tev"},
      {"the writer's bech32 text (a control)",
       owners(R"(["X-)" + address::Format("X", "tev", AddrByte(1)).value().substr(2) + R"("])", "0",
              "0"),
       nullptr, ""},
      {"bad bech32", owners(R"(["X-tev1qqqq"])", "0", "0"), &sfx::ErrJSONBadAddress,
       "addresses[0]"},
      {"trailing text", owners("[]", "0", "0") + " 1", &json::ErrMalformedJSON, ""},
      {"too deep", std::string(200, '['), &json::ErrTooDeep, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sfx::OutputOwners target;
    // A marker that none of the texts contains. In the "over 32 bits" case, for example, a valid
    // locktime 0 comes before the refused threshold, so storing fields as they are read would turn
    // this 9 into 0.
    target.Locktime = 9;
    const Error err = target.UnmarshalJSON(c.text);
    if (c.want == nullptr) {
      // A control: the writer's own bech32 text.
      EXPECT_FALSE(err) << err.Text();
      // The accepted text overwrites the marker, so the checks below would not hold for a control.
      continue;
    }
    ASSERT_TRUE(err);
    EXPECT_TRUE(errors::Is(err, *c.want)) << err.Text();
    EXPECT_NE(err.Text().find(c.names), std::string::npos) << err.Text();
    EXPECT_EQ(target.Locktime, 9u) << "a refused text changed the record";
  }

  // Upper case in bech32 reads the same address for BIP 173 but is not the
  // writer's form.
  sfx::OutputOwners upper;
  std::string text = address::Format("X", "tev", AddrByte(1)).value();
  // The cast to unsigned char is needed because `std::toupper` is undefined for negative values
  // other than EOF.
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(errors::Is(upper.UnmarshalJSON(owners("[\"" + text + "\"]", "0", "0")),
                         sfx::ErrJSONBadAddress));

  // Signatures: exactly "0x" and 130 lower-case digits.
  for (const std::string& bad :
       {std::string("0x") + std::string(128, 'a'), std::string("0x") + std::string(132, 'a'),
        std::string("0X") + std::string(130, 'a'), std::string("0x") + std::string(130, 'A'),
        std::string(130, 'a'), std::string("0x") + std::string(129, 'a') + "g"}) {
    SCOPED_TRACE(bad);
    sfx::Credential cred;
    // The valid signature comes first, so the error has to point at index 1. The bad texts cover
    // 64 and 66 bytes, an upper-case prefix, upper-case digits, a missing prefix, and a non-hex
    // "g" in a text of the right length.
    const Error err = cred.UnmarshalJSON(std::string(R"({"signatures":[")")
                                             .append(good_sig)
                                             .append(R"(",")")
                                             .append(bad)
                                             .append("\"]}"));
    EXPECT_TRUE(errors::Is(err, sfx::ErrJSONBadSignature)) << err.Text();
    EXPECT_NE(err.Text().find("signatures[1]"), std::string::npos) << err.Text();
  }

  // Nested records name the whole path.
  MintOperation op;
  // Both earlier members are valid, so the reader must get through them before it meets the -1 in
  // the last one.
  const Error err = op.UnmarshalJSON(
      R"({"mintInput":{"signatureIndices":[0]},"mintOutput":)" + owners("[]", "0", "0") +
      R"(,"ownedOutput":{"addresses":[],"locktime":0,"threshold":-1}})");
  EXPECT_TRUE(errors::Is(err, sfx::ErrJSONBadNumber)) << err.Text();
  EXPECT_NE(err.Text().find("ownedOutput.threshold"), std::string::npos) << err.Text();

  // The structural rules are not the reader's: unsorted owners are read as
  // written and refused by `Verify`.
  sfx::OutputOwners unsorted;
  // Reading succeeds and only the later `Verify` refuses. A host that needs sorted owners must
  // therefore call `Verify` after reading.
  ASSERT_FALSE(unsorted.UnmarshalJSON(
      owners(R"([")" + a + R"(",")" + ids::ShortID{}.String() + R"("])", "0", "1")));
  EXPECT_TRUE(errors::Is(unsorted.Verify(), sfx::ErrAddrsNotSortedUnique));
}

TEST(RecordJSONTest, Envelope) {
  const sfx::TransferOutput out{{.Locktime = 1, .Threshold = 1, .Addrs = {AddrByte(1)}}, 5};
  const std::string envelope = sfx::MarshalAnyJSON(reflect::Any(&out)).value();
  // The value is the record's plain JSON form, inserted unchanged after the type name.
  EXPECT_EQ(envelope, R"({"type":"secp256k1fx.TransferOutput","value":)" + JSON(out) + "}");

  auto read = sfx::UnmarshalAnyJSON(envelope);
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  ASSERT_TRUE(read->Is<sfx::TransferOutput>());
  EXPECT_EQ(CodecBytes(*read->As<sfx::TransferOutput>()), CodecBytes(out));

  struct Case {
    const char* name;
    std::string text;
    const errors::Sentinel* want;
    std::string names;
  };
  // The prefix "secp256k1fx.Transfer" and the longer "secp256k1fx.TransferOutputs" show that a
  // kind must match a whole name. Under "secp256k1fx.Input" the output's keys are unknown, and the
  // error text carries the "value: " path to show where the refusal happened.
  const std::vector<Case> cases = {
      {"a kind of the other extension",
       R"({"type":"propertyfx.OwnedOutput","value":)" + JSON(out) + "}", &sfx::ErrJSONUnknownKind,
       "propertyfx.OwnedOutput"},
      {"unknown kind", R"({"type":"secp256k1fx.Nothing","value":{}})", &sfx::ErrJSONUnknownKind,
       "secp256k1fx.Nothing"},
      {"no value", R"({"type":"secp256k1fx.TransferOutput"})", &sfx::ErrJSONMissingKey,
       "\"value\""},
      {"extra key", R"({"type":"secp256k1fx.Input","value":{"signatureIndices":[]},"x":1})",
       &sfx::ErrJSONUnknownKey, "\"x\""},
      {"type not a string", R"({"type":1,"value":{}})", &sfx::ErrJSONWrongType, "type"},
      {"value of another kind", R"({"type":"secp256k1fx.Input","value":)" + JSON(out) + "}",
       &sfx::ErrJSONUnknownKey, "value: "},
      {"empty kind", R"({"type":"","value":{}})", &sfx::ErrJSONUnknownKind, "type"},
      {"a prefix of a kind", R"({"type":"secp256k1fx.Transfer","value":)" + JSON(out) + "}",
       &sfx::ErrJSONUnknownKind, "secp256k1fx.Transfer"},
      {"a kind with more after it",
       R"({"type":"secp256k1fx.TransferOutputs","value":)" + JSON(out) + "}",
       &sfx::ErrJSONUnknownKind, "secp256k1fx.TransferOutputs"},
      {"text after the envelope", envelope + " x", &json::ErrMalformedJSON, ""},
      {"a second envelope", envelope + envelope, &json::ErrMalformedJSON, ""},
      {"malformed outside the value",
       R"({"type":"secp256k1fx.TransferOutput",,"value":)" + JSON(out) + "}",
       &json::ErrMalformedJSON, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto any = sfx::UnmarshalAnyJSON(c.text);
    ASSERT_FALSE(any.has_value());
    // Every case in this table names an error, so `want` can be dereferenced without the null
    // check that the owners' table needs.
    EXPECT_TRUE(errors::Is(any.error(), *c.want)) << any.error().Text();
    EXPECT_NE(any.error().Text().find(c.names), std::string::npos) << any.error().Text();
  }
  // The property table has the property kinds only.
  auto secp_in_property = UnmarshalAnyJSON(envelope);
  // The same envelope was accepted above by the secp256k1 reader, so this refusal comes from the
  // table of kinds and not from the text.
  ASSERT_FALSE(secp_in_property.has_value());
  EXPECT_TRUE(errors::Is(secp_in_property.error(), sfx::ErrJSONUnknownKind));
  // The five and seven kinds add up to the twelve in `AllKinds`. A kind added to either table
  // needs its count changed here, and an entry in that list to get the round-trip test.
  EXPECT_EQ(JSONKinds().size(), 5u);
  EXPECT_EQ(sfx::JSONKinds().size(), 7u);
}

}  // namespace
}  // namespace tev::propertyfx
