// `tevfx decode` and `tevfx verify` driven through the command line, on
// records the library writes: every record kind read back to its JSON form,
// the decoder's refusals, spends that verify and each way one does not, and
// the full round trip of a 2-of-2 spend between two keys `key new` makes.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tev/crypto/secp256k1/private_key.h"
#include "tev/ids/short_id.h"
#include "tev/reflect/json.h"
#include "tev/utils/formatting/encoding.h"
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"
#include "tools/tevfx/run_tool.h"
#include "tools/tevfx/test_records.h"
#include "tools/tevfx/tevfx_test_util.h"

namespace tev::tevfx::testing {
namespace {

using Writer = RecordWriter;

ids::ShortID Address(std::string_view cb58) { return ids::ShortFromString(cb58).value(); }

// One owner and a threshold of 1: a single signature at index 0 satisfies an output built from
// this, and the lock time is the one thing callers vary. The default of 0 lets it be spent at
// once.
secp256k1fx::OutputOwners DemoOwners(std::uint64_t locktime = 0) {
  return {.Locktime = locktime, .Threshold = 1, .Addrs = {Address(kDemoAddress)}};
}

// Signs with the library itself, so the credentials made here do not depend on the tool's `sign`.
// UnmarshalText returns an error that tests false on success, hence EXPECT_FALSE.
std::array<std::uint8_t, 65> DemoSign(std::span<const std::uint8_t> message) {
  secp256k1::PrivateKey key;
  EXPECT_FALSE(key.UnmarshalText(kDemoKeyText));
  return key.Sign(message).value();
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string Hex(std::span<const std::uint8_t> bytes) {
  return formatting::Encode(formatting::HexNC, bytes).value();
}

// The record's own JSON form, as `decode --json` embeds it.
template <class T>
std::string JSONOf(const T& record) {
  return record.MarshalJSON().value();
}

// The JSON form of the record a value of any kind refers to.
std::string JSONOfAny(const reflect::Any& value) {
  // The value carries the type beside the pointer, so one call serves records of different types,
  // where JSONOf needs the static type. The Encode table holds its records this way.
  return reflect::MarshalJSON(*value.type(), value.data()).value();
}

// The bytes "0x..." stands for.
std::size_t Length(const std::string& hex) { return (hex.size() - 2) / 2; }

// The second line of a refusal of record bytes: where the codec stopped.
std::string AtByte(std::size_t offset, std::size_t length) {
  // `offset` counts from the first byte of the input, the two version bytes included, and `length`
  // is the whole input. With one byte too many after a 50-byte value the line reads "at byte 50 of
  // 51".
  return "tevfx: at byte " + std::to_string(offset) + " of " + std::to_string(length) + "\n";
}

// Builds exactly what `decode --json` prints, final line break included; the Encode test hands the
// same text to `encode` as its input.
std::string DecodedJSON(std::string_view type, const std::string& json) {
  return "{\"type\":\"" + std::string(type) + "\",\"value\":" + json + "}\n";
}

// A demo-owned spend of 1000 units: the output, the input, the transaction
// and the demo key's credential over it.
struct DemoSpend {
  // The input's single signature index 0 points at the one address of DemoOwners, and both amounts
  // are 1000, since `verify` refuses a spend whose amounts differ.
  secp256k1fx::TransferOutput utxo{DemoOwners(), 1000};
  secp256k1fx::TransferInput in{{.SigIndices = {0}}, 1000};
  std::vector<std::uint8_t> tx = Bytes("pay 1000");
  // Members are initialised in order of declaration, so `tx` has to stay above `cred`: the
  // signature is made over its bytes.
  secp256k1fx::Credential cred{.Sigs = {DemoSign(tx)}};
};

TEST_F(ToolTest, Decode) {
  // Each writer encodes for one extension. The two number their type IDs separately, so the same
  // number can mean another record under the other one: ID 3 is a burn for property and a mint
  // operation for secp256k1.
  const Writer secp(Writer::Fx::kSecp256k1);
  const Writer property(Writer::Fx::kProperty);
  const DemoSpend spend;
  const secp256k1fx::MintOutput secp_mint{DemoOwners()};
  const secp256k1fx::MintOperation secp_mint_op{
      .MintInput = {.SigIndices = {0}}, .MintOutput = secp_mint, .TransferOutput = spend.utxo};
  const propertyfx::MintOutput property_mint{DemoOwners()};
  const propertyfx::OwnedOutput owned{DemoOwners(7)};
  const propertyfx::MintOperation property_mint_op{
      .MintInput = {.SigIndices = {0}}, .MintOutput = property_mint, .OwnedOutput = owned};
  const propertyfx::BurnOperation burn{{.SigIndices = {0}}};
  // Wraps the secp256k1 credential and has the same JSON, which is why its row expects
  // JSONOf(spend.cred); only the type name in the envelope differs.
  const propertyfx::Credential property_cred{spend.cred};
  // Decoding reads a record alone, without the output it would spend, so indices 3 and 5 need no
  // addresses to point at. Under --kind the record takes 2 version bytes, a 4-byte count and two
  // 4-byte indices: the 14 bytes that the leftover row counts from.
  const secp256k1fx::Input bare_input{.SigIndices = {3, 5}};
  const secp256k1fx::OutputOwners owners = DemoOwners(9);

  // This value takes 50 bytes: version 2, type ID 4, amount 8, lock time 8, threshold 4, address
  // count 4 and address 20. The same record under --kind has no type ID and takes 46. The refusal
  // rows get their offsets from these sizes.
  const std::string utxo_hex = secp.AnyHex(&spend.utxo);
  // The offset in a refusal is where the item that failed begins: 2 for an unknown type ID, which
  // follows the version, and 6 for a count of 2147483647, which follows the type ID. A record that
  // ends where its next field should begin is reported at its end, 14 of 14, and leftover bytes at
  // the first unread one. A count is checked against the bytes that remain, and the message names
  // both. Bad bytes give status 1, bad options status 2 with the usage hint.
  Run({
      {"people",
       {"decode", "--fx", "secp256k1", utxo_hex},
       0,
       "type:  secp256k1fx.TransferOutput\nvalue:\n{\n  \"addresses\": [\n    \"" +
           std::string(kDemoAddress) +
           "\"\n  ],\n  \"amount\": 1000,\n  \"locktime\": 0,\n  \"threshold\": 1\n}\n",
       kNothing},
      // Values of any kind: the type ID names the record.
      {"any kind: TransferOutput",
       {"decode", "--json", "--fx", "secp256k1", utxo_hex},
       0,
       DecodedJSON("secp256k1fx.TransferOutput", JSONOf(spend.utxo)),
       kNothing},
      {"any kind: TransferInput",
       {"decode", "--json", "--fx", "secp256k1", secp.AnyHex(&spend.in)},
       0,
       DecodedJSON("secp256k1fx.TransferInput", JSONOf(spend.in)),
       kNothing},
      {"any kind: Credential",
       {"decode", "--json", "--fx", "secp256k1", secp.AnyHex(&spend.cred)},
       0,
       DecodedJSON("secp256k1fx.Credential", JSONOf(spend.cred)),
       kNothing},
      {"any kind: MintOutput",
       {"decode", "--json", "--fx", "secp256k1", secp.AnyHex(&secp_mint)},
       0,
       DecodedJSON("secp256k1fx.MintOutput", JSONOf(secp_mint)),
       kNothing},
      {"any kind: MintOperation",
       {"decode", "--json", "--fx", "secp256k1", secp.AnyHex(&secp_mint_op)},
       0,
       DecodedJSON("secp256k1fx.MintOperation", JSONOf(secp_mint_op)),
       kNothing},
      {"any kind: property MintOutput",
       {"decode", "--json", "--fx", "property", property.AnyHex(&property_mint)},
       0,
       DecodedJSON("propertyfx.MintOutput", JSONOf(property_mint)),
       kNothing},
      {"any kind: OwnedOutput",
       {"decode", "--json", "--fx", "property", property.AnyHex(&owned)},
       0,
       DecodedJSON("propertyfx.OwnedOutput", JSONOf(owned)),
       kNothing},
      {"any kind: property MintOperation",
       {"decode", "--json", "--fx", "property", property.AnyHex(&property_mint_op)},
       0,
       DecodedJSON("propertyfx.MintOperation",
                   "{\"mintInput\":{\"signatureIndices\":[0]},\"mintOutput\":" +
                       JSONOf(property_mint) + ",\"ownedOutput\":" + JSONOf(owned) + "}"),
       kNothing},
      {"any kind: BurnOperation",
       {"decode", "--json", "--fx", "property", property.AnyHex(&burn)},
       0,
       DecodedJSON("propertyfx.BurnOperation", "{\"signatureIndices\":[0]}"),
       kNothing},
      {"any kind: property Credential",
       {"decode", "--json", "--fx", "property", property.AnyHex(&property_cred)},
       0,
       DecodedJSON("propertyfx.Credential", JSONOf(spend.cred)),
       kNothing},
      // Named kinds: the bytes hold the record's fields after the version.
      {"--kind TransferOutput",
       {"decode", "--json", "--fx", "secp256k1", "--kind", "TransferOutput", secp.Hex(&spend.utxo)},
       0,
       DecodedJSON("secp256k1fx.TransferOutput", JSONOf(spend.utxo)),
       kNothing},
      {"--kind Input",
       {"decode", "--json", "--fx", "secp256k1", "--kind", "Input", secp.Hex(&bare_input)},
       0,
       DecodedJSON("secp256k1fx.Input", "{\"signatureIndices\":[3,5]}"),
       kNothing},
      {"--kind OutputOwners",
       {"decode", "--json", "--fx", "secp256k1", "--kind", "OutputOwners", secp.Hex(&owners)},
       0,
       DecodedJSON("secp256k1fx.OutputOwners", JSONOf(owners)),
       kNothing},
      {"--kind BurnOperation",
       {"decode", "--json", "--fx", "property", "--kind", "BurnOperation", property.Hex(&burn)},
       0,
       DecodedJSON("propertyfx.BurnOperation", "{\"signatureIndices\":[0]}"),
       kNothing},
      {"hex on standard input",
       {"decode", "--json", "--fx", "secp256k1", "-"},
       0,
       DecodedJSON("secp256k1fx.TransferOutput", JSONOf(spend.utxo)),
       kNothing,
       utxo_hex + "\n"},
      // Refusals.
      {"malformed hex",
       {"decode", "--fx", "secp256k1", "0x00zz"},
       1,
       kNothing,
       Expect::Re("tevfx: invalid hex byte.*\n")},
      {"odd hex",
       {"decode", "--fx", "secp256k1", "0x000"},
       1,
       kNothing,
       "tevfx: odd length hex string\n"},
      {"leftover bytes",
       {"decode", "--fx", "secp256k1", utxo_hex + "00"},
       1,
       kNothing,
       "tevfx: trailing bytes after the value: 1 of 51 bytes left\n" + AtByte(50, 51)},
      {"leftover bytes after a named kind",
       {"decode", "--fx", "secp256k1", "--kind", "Input", secp.Hex(&bare_input) + "0000"},
       1,
       kNothing,
       "tevfx: trailing bytes after the value: 2 of 16 bytes left\n" + AtByte(14, 16)},
      // The high half of an output's amount (0) taken for a count of no
      // signatures: what follows it is left over.
      {"wrong record kind",
       {"decode", "--fx", "secp256k1", "--kind", "Credential", secp.Hex(&spend.utxo)},
       1,
       kNothing,
       "tevfx: trailing bytes after the value: 40 of 46 bytes left\n" + AtByte(6, 46)},
      // Type ID 3 is a mint operation here: the burn's bytes end where its
      // mint output would begin.
      {"a kind of the other extension",
       {"decode", "--fx", "secp256k1", property.AnyHex(&burn)},
       1,
       kNothing,
       "tevfx: packer has insufficient length for input\n" + AtByte(14, 14)},
      {"unknown type ID",
       {"decode", "--fx", "secp256k1", "0x0000000000090000"},
       1,
       kNothing,
       "tevfx: unknown type ID: 9\n" + AtByte(2, 8)},
      {"unknown version",
       {"decode", "--fx", "secp256k1", "0x0001" + utxo_hex.substr(6)},
       1,
       kNothing,
       "tevfx: unknown codec version\n" + AtByte(0, Length(utxo_hex))},
      {"no version",
       {"decode", "--fx", "secp256k1", "0x00"},
       1,
       kNothing,
       "tevfx: couldn't unpack codec version\n" + AtByte(0, 1)},
      {"a count the bytes cannot hold",
       {"decode", "--fx", "secp256k1", "0x0000000000047fffffff"},
       1,
       kNothing,
       "tevfx: packer has insufficient length for input: 2147483647 elements declared, 0 bytes "
       "left\n" +
           AtByte(6, 10)},
      {"unknown kind",
       {"decode", "--fx", "property", "--kind", "TransferOutput", "0x00"},
       2,
       kNothing,
       "tevfx: --kind TransferOutput is not a record of --fx property; one of: MintOutput, "
       "OwnedOutput, MintOperation, BurnOperation, Credential\n" +
           kUsageHint},
      {"unknown extension",
       {"decode", "--fx", "quillfx", "0x00"},
       2,
       kNothing,
       Expect::Re("tevfx: --fx: .*\n" + kUsageHint)},
      {"no extension",
       {"decode", "0x00"},
       2,
       kNothing,
       Expect::Re("tevfx: --fx is required\n" + kUsageHint)},
  });
}

// `decode --json | encode` gives back the bytes of every kind, as a value of
// any kind and as a named kind; `encode` refuses what its reader refuses.
TEST_F(ToolTest, Encode) {
  const Writer secp(Writer::Fx::kSecp256k1);
  const Writer property(Writer::Fx::kProperty);
  const DemoSpend spend;
  const secp256k1fx::MintOutput secp_mint{DemoOwners()};
  const secp256k1fx::MintOperation secp_mint_op{
      .MintInput = {.SigIndices = {0}}, .MintOutput = secp_mint, .TransferOutput = spend.utxo};
  // Lock time 5 here and 7 in the owned output below let the round trip notice if `decode` or
  // `encode` mixed up the two owners nested in the mint operation.
  const propertyfx::MintOutput property_mint{DemoOwners(5)};
  const propertyfx::OwnedOutput owned{DemoOwners(7)};
  const propertyfx::MintOperation property_mint_op{
      .MintInput = {.SigIndices = {0}}, .MintOutput = property_mint, .OwnedOutput = owned};
  const propertyfx::BurnOperation burn{{.SigIndices = {0, 2}}};
  const propertyfx::Credential property_cred{spend.cred};
  const secp256k1fx::Input bare_input{.SigIndices = {3, 5}};
  const secp256k1fx::OutputOwners owners = DemoOwners(9);

  // One row for each record kind: `fx` and `kind` are the names used on the command line, and
  // `value` is made from a pointer to one of the locals above, so those must outlive the table.
  struct Record {
    std::string fx;
    std::string kind;
    reflect::Any value;
    bool registered;  // has a type ID in the extension's codec
  };
  const std::vector<Record> records = {
      {"secp256k1", "TransferInput", &spend.in, true},
      {"secp256k1", "MintOutput", &secp_mint, true},
      {"secp256k1", "TransferOutput", &spend.utxo, true},
      {"secp256k1", "MintOperation", &secp_mint_op, true},
      {"secp256k1", "Credential", &spend.cred, true},
      {"secp256k1", "Input", &bare_input, false},
      {"secp256k1", "OutputOwners", &owners, false},
      {"property", "MintOutput", &property_mint, true},
      {"property", "OwnedOutput", &owned, true},
      {"property", "MintOperation", &property_mint_op, true},
      {"property", "BurnOperation", &burn, true},
      {"property", "Credential", &property_cred, true},
  };
  for (const Record& r : records) {
    SCOPED_TRACE(r.fx + " " + r.kind);
    const Writer& writer = r.fx == "property" ? property : secp;
    // Turns bytes into JSON with `decode`, feeds that output unchanged to `encode` on standard
    // input, and expects the first hex again. `kind_args` goes to both commands, so a named kind
    // is read and written as one; when it is empty, both work on a value of any kind. The lambda
    // returns void, as ASSERT_EQ requires, and a failed decode leaves only this round trip, not
    // the loop.
    const auto round_trip = [&](const std::string& hex, std::vector<std::string> kind_args) {
      std::vector<std::string> decode_args = {"decode", "--json", "--fx", r.fx};
      decode_args.insert(decode_args.end(), kind_args.begin(), kind_args.end());
      decode_args.push_back(hex);
      const Outcome decoded = RunTool(decode_args, dir_.path());
      ASSERT_EQ(decoded.status, 0) << decoded.err;
      std::vector<std::string> encode_args = {"encode", "--fx", r.fx};
      encode_args.insert(encode_args.end(), kind_args.begin(), kind_args.end());
      encode_args.push_back("-");
      const Outcome encoded = RunTool(encode_args, dir_.path(), decoded.out);
      EXPECT_EQ(encoded.status, 0) << encoded.err;
      // Comparing bytes and not JSON catches a field that both directions lose: it would be
      // missing from the JSON without a sign, but it is still in the original hex.
      EXPECT_EQ(encoded.out, hex + "\n") << decoded.out;
      EXPECT_EQ(encoded.err, "");
    };
    round_trip(writer.Hex(r.value), {"--kind", r.kind});
    if (r.registered) round_trip(writer.AnyHex(r.value), {});
    // The record's own form, as an argument.
    const Outcome own =
        RunTool({"encode", "--fx", r.fx, "--kind", r.kind, JSONOfAny(r.value)}, dir_.path());
    // The bare JSON has no "type" member, so --kind has to supply it. This is the second accepted
    // shape, beside the envelope that the round trips use.
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(own.out, writer.Hex(r.value) + "\n");
  }

  const std::string utxo_json = JSONOf(spend.utxo);
  // Ends in a line break like the tool's own output, so the rows below also show that an argument
  // with one at its end is accepted.
  const std::string envelope = DecodedJSON("secp256k1fx.TransferOutput", utxo_json);
  // 4294967296 is 2^32, one more than a 32-bit index can hold, and the error names the element by
  // its path, signatureIndices[0]. The malformed-JSON pattern uses (.|\n)* because a point alone
  // does not match a line break and the parser's text may span lines. Status 1 covers bad content,
  // status 2 bad options.
  Run({
      {"scripts",
       {"encode", "--json", "--fx", "secp256k1", envelope},
       0,
       "{\"hex\":\"" + secp.AnyHex(&spend.utxo) + "\",\"type\":\"secp256k1fx.TransferOutput\"}\n",
       kNothing},
      {"an envelope of another kind than --kind",
       {"encode", "--fx", "secp256k1", "--kind", "Credential", envelope},
       1,
       kNothing,
       "tevfx: the envelope holds a secp256k1fx.TransferOutput, not a secp256k1fx.Credential\n"},
      {"a record's own form without --kind",
       {"encode", "--fx", "secp256k1", utxo_json},
       1,
       kNothing,
       Expect::Re("tevfx: without --kind the JSON is a value of any kind: .*\n")},
      {"a kind without a type ID",
       {"encode", "--fx", "secp256k1",
        DecodedJSON("secp256k1fx.Input", "{\"signatureIndices\":[]}")},
       1,
       kNothing,
       Expect::Re("tevfx: secp256k1fx.Input has no type ID in the secp256k1 codec .*\n")},
      {"a kind of the other extension",
       {"encode", "--fx", "property", envelope},
       1,
       kNothing,
       Expect::Re("tevfx: type: json: unknown record kind: \"secp256k1fx.TransferOutput\"\n")},
      {"a missing key",
       {"encode", "--fx", "secp256k1", "--kind", "TransferInput", "{\"amount\":1}"},
       1,
       kNothing,
       "tevfx: json: missing key: \"signatureIndices\"\n"},
      {"a number out of range",
       {"encode", "--fx", "secp256k1", "--kind", "Input", "{\"signatureIndices\":[4294967296]}"},
       1,
       kNothing,
       Expect::Re("tevfx: signatureIndices\\[0\\]: json: number out of range.*\n")},
      {"not JSON",
       {"encode", "--fx", "secp256k1", "--kind", "Input", "{"},
       1,
       kNothing,
       Expect::Re("tevfx: malformed JSON input(.|\n)*")},
      {"unknown kind",
       {"encode", "--fx", "property", "--kind", "Input", "{}"},
       2,
       kNothing,
       Expect::Re("tevfx: --kind Input is not a record of --fx property; .*\n" + kUsageHint)},
      {"no extension",
       {"encode", "{}"},
       2,
       kNothing,
       Expect::Re("tevfx: --fx is required\n" + kUsageHint)},
  });
}

// The refusals are made by changing a spend that verifies, so the error a row expects comes from
// that change. Records are passed as values of any kind, so one of the wrong type still decodes
// and is refused by the type check that follows.
TEST_F(ToolTest, Verify) {
  const Writer secp(Writer::Fx::kSecp256k1);
  const Writer property(Writer::Fx::kProperty);
  const DemoSpend spend;
  const std::string tx = Hex(spend.tx);
  const std::string in = secp.AnyHex(&spend.in);
  const std::string cred = secp.AnyHex(&spend.cred);
  const std::string utxo = secp.AnyHex(&spend.utxo);

  // The amount and the owner stay the same, so the existing input and credential fit this output
  // and the clock alone decides: 1999999999 is refused and 2000000000 accepted, as the lock ends
  // at its own second.
  const secp256k1fx::TransferOutput locked{DemoOwners(2000000000), 1000};
  // One unit less than the output's 1000: the two amounts must be equal, and an input that asks
  // for less is refused too.
  const secp256k1fx::TransferInput more{{.SigIndices = {0}}, 999};
  // Right in form, with 65 bytes of signature, but all of them zero, so it decodes and is refused
  // only when the signature is checked. The row fixes no wording and accepts any error of one
  // line.
  const secp256k1fx::Credential unsigned_cred{.Sigs = {std::array<std::uint8_t, 65>{}}};
  const secp256k1fx::MintOutput secp_mint{DemoOwners()};
  const secp256k1fx::MintOperation secp_mint_op{
      .MintInput = {.SigIndices = {0}}, .MintOutput = secp_mint, .TransferOutput = spend.utxo};

  const propertyfx::MintOutput property_mint{DemoOwners()};
  // The burn rows spend this owned output. The row called a transfer to the property extension
  // hands the burn the mint output instead and expects the wrong-type error.
  const propertyfx::OwnedOutput owned{DemoOwners()};
  const propertyfx::MintOperation property_mint_op{
      .MintInput = {.SigIndices = {0}}, .MintOutput = property_mint, .OwnedOutput = owned};
  const propertyfx::BurnOperation burn{{.SigIndices = {0}}};
  const propertyfx::Credential property_cred{spend.cred};

  // Takes its five values by position, in the order extension, transaction, input, credential,
  // output, so a row can put a wrong record into one place. Options a row needs beyond these are
  // added through `with`.
  const auto verify = [&](std::string fx, std::string tx_hex, std::string in_hex,
                          std::string cred_hex, std::string utxo_hex) {
    return std::vector<std::string>{"verify",
                                    "--fx",
                                    std::move(fx),
                                    "--tx",
                                    std::move(tx_hex),
                                    "--input",
                                    std::move(in_hex),
                                    "--credential",
                                    std::move(cred_hex),
                                    "--utxo",
                                    std::move(utxo_hex)};
  };
  const auto with = [](std::vector<std::string> args, std::vector<std::string> more_args) {
    args.insert(args.end(), more_args.begin(), more_args.end());
    return args;
  };
  const std::string wrong_sig = "tevfx: wrong signature: expected signature from " +
                                std::string(kDemoAddress) + " but got from [1-9A-HJ-NP-Za-km-z]+\n";

  // The amount matches the output, so the number of signers, 0 against a threshold of 1, is the
  // one mismatch.
  const secp256k1fx::TransferInput no_indices{{.SigIndices = {}}, 1000};
  // --tx-file takes the transaction as raw bytes, where --tx takes hex; the output's file holds
  // hex, and the line break after its first 20 characters has to be skipped.
  dir_.Write("tx.bin", std::string(spend.tx.begin(), spend.tx.end()));
  // The output's hex wrapped over two lines.
  dir_.Write("utxo.hex", utxo.substr(0, 20) + "\n" + utxo.substr(20) + "\n");
  // The shortened output loses its last byte. Of the 49 left, 2 + 4 + 8 + 8 + 4 = 26 come before
  // the address count, which is where the error points (50 - 24), and the count's own 4 bytes
  // leave 19 where an address needs 20. The leftover row adds a byte to a credential of 2 + 4 + 4
  // + 65 = 75. A burn read as a secp256k1 mint operation runs out at its end, byte 14. An error
  // found while reading a value begins with its option, such as --utxo.
  Run({
      {"a transfer", verify("secp256k1", tx, in, cred, utxo), 0, "ok\n", kNothing},
      {"a transfer, scripts", with(verify("secp256k1", tx, in, cred, utxo), {"--json"}), 0,
       "{\"ok\":true}\n", kNothing},
      {"a mint", verify("secp256k1", tx, secp.AnyHex(&secp_mint_op), cred, secp.AnyHex(&secp_mint)),
       0, "ok\n", kNothing},
      {"a property mint",
       verify("property", tx, property.AnyHex(&property_mint_op), property.AnyHex(&property_cred),
              property.AnyHex(&property_mint)),
       0, "ok\n", kNothing},
      {"a burn",
       verify("property", tx, property.AnyHex(&burn), property.AnyHex(&property_cred),
              property.AnyHex(&owned)),
       0, "ok\n", kNothing},
      {"other bytes than were signed", verify("secp256k1", "0x00", in, cred, utxo), 1, kNothing,
       Expect::Re(wrong_sig)},
      {"a burn signed over other bytes",
       verify("property", "0x00", property.AnyHex(&burn), property.AnyHex(&property_cred),
              property.AnyHex(&owned)),
       1, kNothing, Expect::Re(wrong_sig)},
      {"no signature", verify("secp256k1", tx, in, secp.AnyHex(&unsigned_cred), utxo), 1, kNothing,
       Expect::Re("tevfx: .+\n")},
      {"time locked",
       with(verify("secp256k1", tx, in, cred, secp.AnyHex(&locked)), {"--time", "1999999999"}), 1,
       kNothing,
       "tevfx: output is time locked\ntevfx: lock time 2000000000 (2033-05-18T03:33:20Z), clock "
       "1999999999 (2033-05-18T03:33:19Z)\n"},
      {"lock time reached",
       with(verify("secp256k1", tx, in, cred, secp.AnyHex(&locked)), {"--time", "2000000000"}), 0,
       "ok\n", kNothing},
      {"amounts differ", verify("secp256k1", tx, secp.AnyHex(&more), cred, utxo), 1, kNothing,
       "tevfx: utxo amount and input amount are not equal: 1000 != 999\n"},
      {"a credential as the input", verify("secp256k1", tx, cred, cred, utxo), 1, kNothing,
       "tevfx: wrong input type\ntevfx: received secp256k1fx.Credential\n"},
      {"an output as the credential", verify("secp256k1", tx, in, utxo, utxo), 1, kNothing,
       "tevfx: wrong credential type\ntevfx: received secp256k1fx.TransferOutput\n"},
      {"a transfer to the property extension",
       verify("property", tx, property.AnyHex(&burn), property.AnyHex(&property_cred),
              property.AnyHex(&property_mint)),
       1, kNothing, "tevfx: wrong utxo type\ntevfx: received propertyfx.MintOutput\n"},
      {"malformed hex", verify("secp256k1", tx, in, cred, "0x123"), 1, kNothing,
       "tevfx: --utxo: odd length hex string\n"},
      {"malformed transaction hex", verify("secp256k1", "0xzz", in, cred, utxo), 1, kNothing,
       Expect::Re("tevfx: --tx: invalid hex byte.*\n")},
      {"leftover bytes", verify("secp256k1", tx, in, cred + "00", utxo), 1, kNothing,
       "tevfx: --credential: trailing bytes after the value: 1 of 76 bytes left\n" +
           AtByte(75, 76)},
      {"a record of the other extension",
       verify("secp256k1", tx, property.AnyHex(&burn), cred, utxo), 1, kNothing,
       "tevfx: --input: packer has insufficient length for input\n" + AtByte(14, 14)},
      {"an output's count the bytes cannot hold",
       verify("secp256k1", tx, in, cred, utxo.substr(0, utxo.size() - 2)), 1, kNothing,
       "tevfx: --utxo: packer has insufficient length for input: 1 elements declared, 19 bytes "
       "left\n" +
           AtByte(Length(utxo) - 24, Length(utxo) - 1)},
      {"time out of range",
       with(verify("secp256k1", tx, in, cred, utxo), {"--time", "18446744073709551615"}), 2,
       kNothing, Expect::Re("tevfx: --time: .*\n" + kUsageHint)},
      {"time not a number", with(verify("secp256k1", tx, in, cred, utxo), {"--time", "soon"}), 2,
       kNothing, Expect::Re("tevfx: --time: .*\n" + kUsageHint)},
      {"no output",
       {"verify", "--fx", "secp256k1", "--tx", tx, "--input", in, "--credential", cred},
       2,
       kNothing,
       Expect::Re("tevfx: Exactly 1 option from \\[--utxo,--utxo-file\\] is required\n" +
                  kUsageHint)},
      {"two records on standard input", verify("secp256k1", tx, "-", "-", utxo), 2, kNothing,
       "tevfx: only one argument can come from standard input\n" + kUsageHint},
      {"a record on standard input", verify("secp256k1", tx, in, "-", utxo), 0, "ok\n", kNothing,
       cred + "\n"},
      {"the transaction and a record from files",
       {"verify", "--fx", "secp256k1", "--tx-file", "tx.bin", "--input", in, "--credential", cred,
        "--utxo-file", "utxo.hex"},
       0,
       "ok\n",
       kNothing},
      {"too few signature indices", verify("secp256k1", tx, secp.AnyHex(&no_indices), cred, utxo),
       1, kNothing,
       "tevfx: input has less signers than expected\ntevfx: the input gives 0 signature "
       "indices, the output's threshold needs 1\n"},
  });
}

// Under --json a refusal of record bytes carries where the codec stopped as
// numbers ("offset", "length") beside the same words in "detail"; a refusal
// that is not the codec's (the hex itself) has neither.
TEST_F(ToolTest, RefusedRecordBytesUnderJSON) {
  const Writer secp(Writer::Fx::kSecp256k1);
  const DemoSpend spend;
  const std::string in = secp.AnyHex(&spend.in);
  const std::string cred = secp.AnyHex(&spend.cred);
  const std::string utxo = secp.AnyHex(&spend.utxo);
  // An `offset` of -1 marks a row whose error comes before the codec is reached; its `length` is
  // then not looked at.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string error;
    int offset;  // -1: no offset
    int length;
  };
  // The credential is cut to 22 characters, "0x" and 10 bytes: version, type ID and a count of 1
  // with nothing behind it, so the error is at 6 of 10. Two bytes added to the 50 of the output
  // give 50 of 52. The `spend new` row shows that a third command reports the same way.
  const Row rows[] = {
      {"decode, unknown type ID",
       {"decode", "--json", "--fx", "secp256k1", "0x0000000000090000"},
       "unknown type ID: 9",
       2,
       8},
      {"decode, bytes left over",
       {"decode", "--json", "--fx", "secp256k1", utxo + "0000"},
       "trailing bytes after the value: 2 of 52 bytes left",
       50,
       52},
      {"verify, a credential cut short",
       {"verify", "--json", "--fx", "secp256k1", "--tx", Hex(spend.tx), "--input", in,
        "--credential", cred.substr(0, 22), "--utxo", utxo},
       "--credential: packer has insufficient length for input: 1 elements declared, 0 bytes left",
       6,
       10},
      {"spend new, an output of no known type",
       {"spend", "new", "--json", "--fx", "secp256k1", "--tx", "0x00", "--utxo",
        "0x0000000000090000", "--signers", std::string(kDemoAddress)},
       "--utxo: unknown type ID: 9",
       2,
       8},
      {"decode, odd hex",
       {"decode", "--json", "--fx", "secp256k1", "0x000"},
       "odd length hex string",
       -1,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome outcome = RunTool(row.args, dir_.path());
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    // With exceptions turned off, parse returns a discarded value for bad text. is_object is false
    // for it, and the ASSERT then stops the test before value() is called, which throws on
    // anything but an object.
    const nlohmann::json json = nlohmann::json::parse(outcome.out, nullptr, false);
    ASSERT_TRUE(json.is_object()) << outcome.out;
    // The defaults here and below differ from what is expected, so a missing member fails: true
    // for "ok", an empty text for "error", -1 for the two numbers.
    EXPECT_EQ(json.value("ok", true), false);
    EXPECT_EQ(json.value("error", ""), row.error);
    // Odd hex never becomes bytes, so there is no position to give, and the members must be
    // absent, not zero.
    if (row.offset < 0) {
      EXPECT_FALSE(json.contains("offset")) << outcome.out;
      EXPECT_FALSE(json.contains("detail")) << outcome.out;
      continue;
    }
    EXPECT_EQ(json.value("offset", -1), row.offset) << outcome.out;
    EXPECT_EQ(json.value("length", -1), row.length) << outcome.out;
    EXPECT_EQ(json.value("detail", ""),
              "at byte " + std::to_string(row.offset) + " of " + std::to_string(row.length));
  }
}

// `--time` is Unix seconds in decimal digits or an RFC 3339 date and time;
// each accepted form is told apart by whether an output locked until a known
// second verifies, each refused one gets a plain usage error.
TEST_F(ToolTest, VerifyTime) {
  const Writer secp(Writer::Fx::kSecp256k1);
  const DemoSpend spend;
  // Second 100 is 1970-01-01T00:01:40Z. So low a lock lets short numbers fall on either side of it
  // and makes a wrong base visible: "0100" read as octal would be 64, and the output would still
  // be locked.
  const secp256k1fx::TransferOutput until_100{DemoOwners(100), 1000};
  // 2000000000 is 2033-05-18T03:33:20Z.
  const secp256k1fx::TransferOutput until_2e9{DemoOwners(2000000000), 1000};
  // Everything but the clock is a valid spend, so status 0 or 1 tells on which side of the lock
  // the parsed time fell, and status 2 that the text was not accepted as a time.
  const auto at = [&](const secp256k1fx::TransferOutput& utxo, std::string time) {
    return std::vector<std::string>{"verify",
                                    "--fx",
                                    "secp256k1",
                                    "--tx",
                                    Hex(spend.tx),
                                    "--input",
                                    secp.AnyHex(&spend.in),
                                    "--credential",
                                    secp.AnyHex(&spend.cred),
                                    "--utxo",
                                    secp.AnyHex(&utxo),
                                    "--time",
                                    std::move(time)};
  };
  // The clock each case sets is named on the second line.
  const Expect locked = Expect::Re(
      "tevfx: output is time locked\ntevfx: lock time [0-9]+ \\([-0-9T:Z]+\\), clock [0-9]+ "
      "\\([-0-9T:Z]+\\)\n");
  // The answer to a text that has neither form; one with the right shape but an impossible value
  // gets its own reason through `refused`.
  const std::string forms =
      "tevfx: --time: expected Unix seconds (decimal digits only) or an RFC 3339 date and time "
      "such as 2033-05-18T03:33:20Z\n" +
      kUsageHint;
  // Unix 9223372036 is 2262-04-11T23:47:16Z, so the start of the next day is already too late. The
  // same message is expected for 184467440737095516160, ten times 2^64, which must not wrap round
  // to a small time.
  const std::string late =
      "tevfx: --time: later than the latest time the clock can hold (Unix 9223372036)\n" +
      kUsageHint;
  const auto refused = [](const std::string& why) {
    return "tevfx: --time: " + why + "\n" + kUsageHint;
  };
  // Offsets are subtracted: 05:33:20+02:00 is 03:33:20Z, and 23:03:20-04:30 on the 17th is
  // 03:33:20Z on the 18th. So 1970-01-01T00:00:00+00:01 is a minute before 1970 and refused. A
  // fraction is cut, not rounded: 03:33:19.999 counts as second 19 and stays locked, though
  // rounding would reach the lock. The leap day 2032-02-29 exists and is merely early, hence
  // status 1, whereas 2033-02-29 is no date, hence status 2. Blanks at either end are refused, not
  // trimmed.
  Run({
      // Unix seconds: decimal, whatever the leading digits.
      {"at the lock time", at(until_100, "100"), 0, "ok\n", kNothing},
      {"a second before it", at(until_100, "99"), 1, kNothing, locked},
      {"a leading zero is decimal", at(until_100, "0100"), 0, "ok\n", kNothing},
      {"leading zeros below the lock", at(until_100, "0099"), 1, kNothing, locked},
      {"the latest second the clock holds", at(until_100, "9223372036"), 0, "ok\n", kNothing},
      {"a second later", at(until_100, "9223372037"), 2, kNothing, late},
      {"far beyond 64 bits", at(until_100, "184467440737095516160"), 2, kNothing, late},
      {"hex", at(until_100, "0x64"), 2, kNothing, forms},
      {"a blank before", at(until_100, " 100"), 2, kNothing, forms},
      {"a blank after", at(until_100, "100 "), 2, kNothing, forms},
      {"an exponent", at(until_100, "1e2"), 2, kNothing, forms},
      {"a plus sign", at(until_100, "+100"), 2, kNothing, forms},
      {"a minus sign", at(until_100, "-1"), 2, kNothing, forms},
      {"empty", at(until_100, ""), 2, kNothing, forms},
      // RFC 3339 dates and times.
      {"a date and time at the lock", at(until_2e9, "2033-05-18T03:33:20Z"), 0, "ok\n", kNothing},
      {"a second before the lock", at(until_2e9, "2033-05-18T03:33:19Z"), 1, kNothing, locked},
      {"lower case t and z", at(until_2e9, "2033-05-18t03:33:20z"), 0, "ok\n", kNothing},
      {"an offset east", at(until_2e9, "2033-05-18T05:33:20+02:00"), 0, "ok\n", kNothing},
      {"an offset east, a second early", at(until_2e9, "2033-05-18T05:33:19+02:00"), 1, kNothing,
       locked},
      {"an offset west, the day before", at(until_2e9, "2033-05-17T23:03:20-04:30"), 0, "ok\n",
       kNothing},
      {"a fraction is dropped", at(until_2e9, "2033-05-18T03:33:19.999Z"), 1, kNothing, locked},
      {"a fraction after the lock", at(until_2e9, "2033-05-18T03:33:20.5Z"), 0, "ok\n", kNothing},
      {"a leap day", at(until_2e9, "2032-02-29T00:00:00Z"), 1, kNothing, locked},
      {"the first second", at(until_100, "1970-01-01T00:00:00Z"), 1, kNothing, locked},
      {"the lock as a date", at(until_100, "1970-01-01T00:01:40Z"), 0, "ok\n", kNothing},
      {"no such day", at(until_2e9, "2033-02-29T00:00:00Z"), 2, kNothing,
       refused("the date does not exist")},
      {"no such month", at(until_2e9, "2033-13-01T00:00:00Z"), 2, kNothing,
       refused("the date does not exist")},
      {"hour 24", at(until_2e9, "2033-05-18T24:00:00Z"), 2, kNothing,
       refused("the time of day is out of range (hours 00 to 23, minutes and seconds 00 to 59)")},
      {"minute 60", at(until_2e9, "2033-05-18T03:60:00Z"), 2, kNothing,
       refused("the time of day is out of range (hours 00 to 23, minutes and seconds 00 to 59)")},
      {"a leap second", at(until_2e9, "2016-12-31T23:59:60Z"), 2, kNothing,
       refused("a leap second (:60) has no Unix time")},
      {"an offset of 24 hours", at(until_2e9, "2033-05-18T03:33:20+24:00"), 2, kNothing,
       refused("the offset is out of range (hours 00 to 23, minutes 00 to 59)")},
      {"before 1970", at(until_2e9, "1969-12-31T23:59:59Z"), 2, kNothing,
       refused("earlier than 1970-01-01T00:00:00Z")},
      {"before 1970 by its offset", at(until_2e9, "1970-01-01T00:00:00+00:01"), 2, kNothing,
       refused("earlier than 1970-01-01T00:00:00Z")},
      {"after the clock's last second", at(until_2e9, "2262-04-12T00:00:00Z"), 2, kNothing, late},
      {"no offset", at(until_2e9, "2033-05-18T03:33:20"), 2, kNothing, forms},
      {"a blank for the T", at(until_2e9, "2033-05-18 03:33:20Z"), 2, kNothing, forms},
      {"an offset without its colon", at(until_2e9, "2033-05-18T03:33:20+0200"), 2, kNothing,
       forms},
      {"a point without digits", at(until_2e9, "2033-05-18T03:33:20.Z"), 2, kNothing, forms},
      {"a date only", at(until_2e9, "2033-05-18"), 2, kNothing, forms},
      {"a two-digit year", at(until_2e9, "33-05-18T03:33:20Z"), 2, kNothing, forms},
      {"something after the offset", at(until_2e9, "2033-05-18T03:33:20Z "), 2, kNothing, forms},
  });
}

// The address `key show` prints for a key file.
ids::ShortID AddressOfKeyFile(const TempDir& dir, const std::string& name) {
  const Outcome shown = RunTool({"key", "show", "--json", name}, dir.path());
  EXPECT_EQ(shown.status, 0) << shown.err;
  const auto json = nlohmann::json::parse(shown.out, nullptr, false);
  EXPECT_TRUE(json.is_object()) << shown.out;
  // Returned as an ID and not as text, so that the owners can be ordered with Compare and matched
  // with ==.
  return Address(json.value("address", ""));
}

// The signature `sign` prints for a key file and bytes.
std::array<std::uint8_t, 65> SignWithTool(const TempDir& dir, const std::string& key,
                                          const std::string& tx_hex) {
  const Outcome signed_out = RunTool({"sign", "--json", "--key", key, "--hex", tx_hex}, dir.path());
  EXPECT_EQ(signed_out.status, 0) << signed_out.err;
  const auto json = nlohmann::json::parse(signed_out.out, nullptr, false);
  const auto bytes = formatting::Decode(formatting::HexNC, json.value("signature", "")).value();
  std::array<std::uint8_t, 65> sig{};
  EXPECT_EQ(bytes.size(), sig.size());
  // A wrong size is reported above but does not stop the function, so the copy is limited to the
  // smaller size: a short signature leaves zeros at the end and a long one is cut.
  std::copy_n(bytes.begin(), std::min(bytes.size(), sig.size()), sig.begin());
  return sig;
}

// Two keys from `key new`, an output both must sign for, their signatures
// from `sign`, and `verify`: ok; with a third key's signature in place of the
// second owner's: the wrong-signature error. No output of any step shows a
// secret.
TEST(RoundTripTest, TwoOfTwoSpend) {
  TempDir dir;
  // Keeps the `key new` and `verify` runs so that their output can be searched for the three
  // secrets at the end, when the key files are read.
  std::vector<Outcome> outcomes;
  for (const char* name : {"alice.key", "bob.key", "mallory.key"}) {
    // Unencrypted files let `key show` and `sign` work without a passphrase, and let the test read
    // the key texts later.
    outcomes.push_back(RunTool({"key", "new", "--out", name, "--unencrypted"}, dir.path()));
    ASSERT_EQ(outcomes.back().status, 0) << outcomes.back().err;
  }
  const ids::ShortID alice = AddressOfKeyFile(dir, "alice.key");
  const ids::ShortID bob = AddressOfKeyFile(dir, "bob.key");

  // The spend, built with the library as a host would: owner addresses in
  // ascending order, signature indices into them.
  secp256k1fx::TransferOutput utxo{{.Locktime = 0, .Threshold = 2, .Addrs = {alice, bob}}, 5000};
  // Which of the two addresses is lower changes from run to run, since the keys are new. The order
  // is settled here, before anything refers to an owner by index.
  std::ranges::sort(utxo.Addrs, [](const auto& a, const auto& b) { return a.Compare(b) < 0; });
  const secp256k1fx::TransferInput in{{.SigIndices = {0, 1}}, 5000};
  // Finds which file holds the owner at index 0 after the sort. Signatures are matched to indices
  // by position, so the credential must list the signer of Addrs[0] first; the other order would
  // set each signature against the wrong address.
  const std::string first_key = utxo.Addrs[0] == alice ? "alice.key" : "bob.key";
  const std::string second_key = utxo.Addrs[0] == alice ? "bob.key" : "alice.key";
  const std::string tx = Hex(Bytes("alice and bob pay 5000"));

  secp256k1fx::Credential cred{
      .Sigs = {SignWithTool(dir, first_key, tx), SignWithTool(dir, second_key, tx)}};
  const Writer writer(Writer::Fx::kSecp256k1);
  const auto verify = [&](const secp256k1fx::Credential& c) {
    return RunTool({"verify", "--fx", "secp256k1", "--tx", tx, "--input", writer.AnyHex(&in),
                    "--credential", writer.AnyHex(&c), "--utxo", writer.AnyHex(&utxo)},
                   dir.path());
  };
  outcomes.push_back(verify(cred));
  EXPECT_EQ(outcomes.back().status, 0) << outcomes.back().err;
  EXPECT_EQ(outcomes.back().out, "ok\n");
  EXPECT_EQ(outcomes.back().err, "");

  const ids::ShortID mallory = AddressOfKeyFile(dir, "mallory.key");
  // The first signature stays good, so the check passes index 0 and fails at index 1. The new one
  // covers the same bytes the owners signed, so the key recovered from it is exactly the one in
  // mallory.key, and the expected error can name that address in full, where the Verify test needs
  // a pattern.
  cred.Sigs[1] = SignWithTool(dir, "mallory.key", tx);
  outcomes.push_back(verify(cred));
  EXPECT_EQ(outcomes.back().status, 1);
  EXPECT_EQ(outcomes.back().out, "");
  EXPECT_EQ(outcomes.back().err, "tevfx: wrong signature: expected signature from " +
                                     utxo.Addrs[1].String() + " but got from " + mallory.String() +
                                     "\n");

  for (const char* name : {"alice.key", "bob.key", "mallory.key"}) {
    SCOPED_TRACE(name);
    std::string text = dir.Read(name);
    ASSERT_TRUE(text.ends_with("\n"));
    // SecretForms is given the key text alone; with the file's line break left on, the forms
    // searched for would not be those of the key.
    text.pop_back();
    for (const Outcome& outcome : outcomes) ExpectNoSecret(outcome, SecretForms(text));
  }
}

}  // namespace
}  // namespace tev::tevfx::testing
