// Spend files: made, signed apart, merged and finalised into a spend the
// extension accepts; the document pinned and read back; every field tampered
// with refused by its own error.
#include "tev/spendfile/spend_file.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/log/structured_logger.h"
#include "tev/utils/formatting/encoding.h"
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/fx.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/json_reading.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/test_vm.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::spendfile {
namespace {

namespace sfx = secp256k1fx;
namespace pfx = propertyfx;

// Three fixed keys (test-only secrets) and their addresses, in ascending
// address order.
struct Holders {
  // The keys are the numbers 1, 2 and 3 as 32 big-endian bytes; counting starts at 1 because zero
  // is not a valid private key.
  Holders() {
    for (std::uint8_t i = 0; i < 3; ++i) {
      std::array<std::uint8_t, 32> bytes{};
      bytes[31] = static_cast<std::uint8_t>(i + 1);
      keys.push_back(secp256k1::ToPrivateKey(bytes).value());
    }
    // The keys are sorted before the addresses are taken from them, so `keys[i]` always signs for
    // `addrs[i]`. The tests index both lists with the same number and rely on this pairing.
    std::ranges::sort(keys, {}, [](const secp256k1::PrivateKey& k) { return k.Address(); });
    for (const auto& k : keys) addrs.push_back(k.Address());
  }
  std::vector<secp256k1::PrivateKey> keys;
  std::vector<ids::ShortID> addrs;
};

std::string Hex(std::span<const std::uint8_t> bytes) {
  return formatting::Encode(formatting::HexNC, bytes).value();
}

// The eight bytes "pay 5000" stand for a transaction: nothing here parses them, they are only
// hashed and signed. The pinned document and the tampering cases depend on their exact value.
const std::vector<std::uint8_t> kTx = {'p', 'a', 'y', ' ', '5', '0', '0', '0'};

// With a threshold of two among three owners, one signature is not enough and one owner is always
// left unchosen, which gives the tests both an incomplete file and an outsider.
sfx::TransferOutput TwoOfThree(const Holders& h, std::uint64_t amount = 5000) {
  return {{.Locktime = 0, .Threshold = 2, .Addrs = h.addrs}, amount};
}

// A helper that returns a value cannot use the ASSERT macros, so a failure is recorded and an
// empty file returned, and the test runs on. The streamed `error()` is evaluated only when the
// expectation fails, that is, when there is an error to read.
SpendFile MustCreate(Fx fx, std::vector<Spending> spends, std::vector<ids::ShortID> signers) {
  auto file = Create(fx, kTx, spends, signers);
  EXPECT_TRUE(file.has_value()) << file.error().Text();
  return file.value_or(SpendFile{});
}

// On failure the input file comes back unchanged, so later expectations fail as well but the test
// does not crash here.
SpendFile MustSign(const SpendFile& file, const secp256k1::PrivateKey& key) {
  auto signed_file = Sign(file, key);
  EXPECT_TRUE(signed_file.has_value()) << signed_file.error().Text();
  return signed_file ? signed_file->file : file;
}

std::string MustWrite(const SpendFile& file) {
  auto text = Write(file);
  EXPECT_TRUE(text.has_value()) << text.error().Text();
  return text.value_or("");
}

// Verifies the finalised item through an initialised, bootstrapped Fx.
template <class FxType>
Error VerifyThrough(const SpendFile& file, const Finalized& done, const reflect::Any& utxo) {
  // The codec and the logger are set before `Initialize` because the extension is handed the VM
  // there.
  sfx::TestVM vm;
  vm.Codec = linearcodec::NewDefault();
  vm.Log = log::NewNoOpLogger();
  FxType fx;
  if (Error err = fx.Initialize(&vm)) return err;
  if (Error err = fx.Bootstrapped()) return err;
  sfx::TestTx tx;
  // The extension must see the very bytes the holders signed, or the signatures would not recover
  // to the owners.
  tx.UnsignedBytes = file.tx;
  // `if constexpr` keeps the transfer branch out of the property instantiation, so `pfx::Fx` need
  // not offer a matching `VerifyTransfer`. For secp256k1 an input that is no transfer falls
  // through to the operation check below.
  if constexpr (std::is_same_v<FxType, sfx::Fx>) {
    if (done.input.Is<sfx::TransferInput>()) {
      return fx.VerifyTransfer(&tx, done.input, done.credential, utxo);
    }
  }
  // An operation is verified against a list of outputs, so the single one is wrapped in an array.
  const std::array<reflect::Any, 1> utxos = {utxo};
  return fx.VerifyOperation(&tx, done.input, done.credential, utxos);
}

TEST(SpendFileTest, TwoOfThreeSignedApartMergedAndFinalized) {
  const Holders h;
  const sfx::TransferOutput utxo = TwoOfThree(h);
  // Holders 0 and 2 are chosen; the indices follow owner order.
  const SpendFile made = MustCreate(Fx::kSecp256k1, {{&utxo}}, {h.addrs[2], h.addrs[0]});
  ASSERT_EQ(made.items.size(), 1u);
  // The signers were passed as 2, 0. Walking the owners, position 0 is chosen, position 1 is not,
  // position 2 is, and the threshold of 2 is reached: the indices are {0, 2}.
  EXPECT_EQ(made.items[0].SigInput().SigIndices, (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(made.items[0].Signers(), (std::vector<ids::ShortID>{h.addrs[0], h.addrs[2]}));

  // Each holder signs their own copy, read from the document.
  const std::string text = MustWrite(made);
  const SpendFile copy0 = MustSign(Read(text).value(), h.keys[0]);
  const SpendFile copy2 = MustSign(Read(text).value(), h.keys[2]);

  // A holder who was not chosen signs nothing, and is named.
  auto outsider = Sign(made, h.keys[1]);
  ASSERT_FALSE(outsider.has_value());
  // `errors::Is` finds the sentinel inside an error that adds details to it, so the kind and the
  // wording are checked separately.
  EXPECT_TRUE(errors::Is(outsider.error(), ErrNotASigner));
  EXPECT_NE(outsider.error().Text().find(h.addrs[1].String()), std::string::npos);

  // One signature: incomplete, naming the missing signer.
  auto early = Finalize(copy0);
  ASSERT_FALSE(early.has_value());
  EXPECT_TRUE(errors::Is(early.error(), ErrIncomplete));
  EXPECT_NE(early.error().Text().find(h.addrs[2].String()), std::string::npos);
  const std::vector<ItemStatus> status0 = Status(copy0);
  // One signature of two: holder 0 is listed as present and holder 2 as missing. Holder 1 appears
  // in neither list, since only chosen signers are reported.
  EXPECT_EQ(status0[0].threshold, 2u);
  EXPECT_EQ(status0[0].present, std::vector<ids::ShortID>{h.addrs[0]});
  EXPECT_EQ(status0[0].missing, std::vector<ids::ShortID>{h.addrs[2]});

  // Merged, in either order, through the documents.
  const SpendFile merged =
      Merge(Read(MustWrite(copy2)).value(), Read(MustWrite(copy0)).value()).value();
  // Files are compared through their documents, whose sorted keys make equal content give equal
  // text. The left side merges the copies in memory and in the other order, so it also shows that
  // passing through a document loses nothing.
  EXPECT_EQ(MustWrite(Merge(copy0, copy2).value()), MustWrite(merged));
  EXPECT_TRUE(Status(merged)[0].missing.empty());
  // Merging the same signatures again changes nothing.
  EXPECT_EQ(MustWrite(Merge(merged, copy0).value()), MustWrite(merged));
  EXPECT_EQ(MustWrite(Merge(merged, merged).value()), MustWrite(merged));

  auto done = Finalize(merged);
  ASSERT_TRUE(done.has_value()) << done.error().Text();
  ASSERT_EQ(done->size(), 1u);
  const sfx::Credential* cred = *(*done)[0].credential.As<sfx::Credential>();
  ASSERT_EQ(cred->Sigs.size(), 2u);
  // This works because signing the same bytes with the same key gives the same 65 bytes each time.
  // Holder 2's copy was the first argument of `Merge`, yet its signature comes second: the indices
  // set the order, not the order of merging.
  EXPECT_EQ(cred->Sigs[0], h.keys[0].Sign(kTx).value());  // index order
  EXPECT_EQ(cred->Sigs[1], h.keys[2].Sign(kTx).value());
  const Error verified = VerifyThrough<sfx::Fx>(merged, (*done)[0], &utxo);
  // An `Error` converts to true when it holds a failure, so EXPECT_FALSE here means that the
  // extension accepted the spend.
  EXPECT_FALSE(verified) << verified.Text();
}

TEST(SpendFileTest, CreateRefusals) {
  const Holders h;
  const sfx::TransferOutput utxo = TwoOfThree(h);
  // Both single-owner outputs belong to holder 1, so the signers given with them are right and the
  // refusal can only come from the kind of output or the absent operation.
  const sfx::MintOutput mint{{.Locktime = 0, .Threshold = 1, .Addrs = {h.addrs[1]}}};
  const pfx::OwnedOutput owned{{.Locktime = 0, .Threshold = 1, .Addrs = {h.addrs[1]}}};
  struct Case {
    const char* name;
    Fx fx;
    std::vector<Spending> spends;
    std::vector<ids::ShortID> signers;
    // Null marks a case that must succeed; otherwise the sentinel the error must match.
    const errors::Sentinel* want;
    // Text the error message must contain, so that a refusal also tells the user which item, type
    // or count is at fault.
    std::string names;
  };
  // The first case names one owner where the output needs two, which gives the counts 1 and 2 in
  // its message. The case called "the second item" is the one that succeeds: the same output twice
  // with holders 1 and 2 chosen, so both items meet the threshold. The records are passed by
  // pointer to the locals above, which must outlive the `Create` calls.
  const std::vector<Case> cases = {
      {"too few signers own it",
       Fx::kSecp256k1,
       {{&utxo}},
       {h.addrs[1]},
       &ErrTooFewSigners,
       "1 of the chosen signers own the output, threshold 2"},
      {"the second item",
       Fx::kSecp256k1,
       {{&utxo}, {&utxo}},
       {h.addrs[1], h.addrs[2]},
       nullptr,
       ""},
      {"a mint without its operation",
       Fx::kSecp256k1,
       {{&mint}},
       {h.addrs[1]},
       &ErrNeedsOperation,
       "item 0"},
      {"an output of the other extension",
       Fx::kProperty,
       {{&utxo}},
       {h.addrs[0], h.addrs[1]},
       &ErrItemKinds,
       "secp256k1fx.TransferOutput"},
      {"property under secp256k1",
       Fx::kSecp256k1,
       {{&owned}},
       {h.addrs[1]},
       &ErrItemKinds,
       "propertyfx.OwnedOutput"},
      {"nothing", Fx::kSecp256k1, {}, {h.addrs[1]}, &ErrNoItems, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = Create(c.fx, kTx, c.spends, c.signers);
    // The success case has to leave the loop body here, because the checks below read `error()`.
    if (c.want == nullptr) {
      ASSERT_TRUE(file.has_value()) << file.error().Text();
      EXPECT_EQ(file->items.size(), 2u);
      continue;
    }
    ASSERT_FALSE(file.has_value());
    EXPECT_TRUE(errors::Is(file.error(), *c.want)) << file.error().Text();
    EXPECT_NE(file.error().Text().find(c.names), std::string::npos) << file.error().Text();
  }
}

// A mint and a burn of property, signed by different holders.
TEST(SpendFileTest, PropertyMintAndBurn) {
  const Holders h;
  // Each output has a single owner, holder 0 for the mint and holder 1 for the burn, so each key
  // signs exactly one item. Holder 2 only receives the new property and signs nothing.
  const pfx::MintOutput mint{{.Locktime = 0, .Threshold = 1, .Addrs = {h.addrs[0]}}};
  const pfx::OwnedOutput owned{{.Locktime = 0, .Threshold = 1, .Addrs = {h.addrs[1]}}};
  // The signature indices are left empty because `Create` chooses them: holder 0 stands at
  // position 0 and the threshold is 1, so they become {0}.
  const pfx::MintOperation op{
      .MintInput = {.SigIndices = {}},
      .MintOutput = mint,
      .OwnedOutput = {{.Locktime = 0, .Threshold = 1, .Addrs = {h.addrs[2]}}}};
  // The mint is given its operation, while the burn names only its output, from which `Create`
  // makes the `BurnOperation` expected below.
  const SpendFile made =
      MustCreate(Fx::kProperty, {{&mint, &op}, {&owned}}, {h.addrs[0], h.addrs[1]});
  // One file passes from holder to holder here, with no merge: the first signature goes to item 0,
  // the second to item 1.
  const SpendFile both = MustSign(MustSign(Read(MustWrite(made)).value(), h.keys[0]), h.keys[1]);
  auto done = Finalize(Read(MustWrite(both)).value());
  ASSERT_TRUE(done.has_value()) << done.error().Text();
  ASSERT_EQ(done->size(), 2u);
  EXPECT_TRUE((*done)[0].input.Is<pfx::MintOperation>());
  EXPECT_TRUE((*done)[1].input.Is<pfx::BurnOperation>());
  EXPECT_TRUE((*done)[0].credential.Is<pfx::Credential>());
  // Items keep the order of the spends given to `Create`, so result 0 is verified against the mint
  // output and result 1 against the owned one.
  Error err = VerifyThrough<pfx::Fx>(both, (*done)[0], &mint);
  EXPECT_FALSE(err) << err.Text();
  err = VerifyThrough<pfx::Fx>(both, (*done)[1], &owned);
  EXPECT_FALSE(err) << err.Text();
}

// The document of a fixed spend, pinned: a change of the format shows here
// first (and needs a new format version).
TEST(SpendFileTest, KnownAnswer) {
  const Holders h;
  const sfx::TransferOutput utxo = TwoOfThree(h, 7);
  // Two signers are chosen and only holder 1 signs, so the pinned document shows a partly signed
  // file: two entries under "signers", one under "signatures".
  const SpendFile file =
      MustSign(MustCreate(Fx::kSecp256k1, {{&utxo}}, {h.addrs[0], h.addrs[1]}), h.keys[1]);
  const std::string text = MustWrite(file);
  // Object keys are in alphabetical order, while the "addresses" and "signers" arrays keep the
  // owners' order. That order follows the address bytes and not their text: the address starting
  // with "c" precedes the one starting with "B". The comparison also covers the indentation and
  // the final line break.
  EXPECT_EQ(text, R"({
  "format": "tevfx-spend/1",
  "fx": "secp256k1",
  "items": [
    {
      "input": {
        "type": "secp256k1fx.TransferInput",
        "value": {
          "amount": 7,
          "signatureIndices": [
            0,
            1
          ]
        }
      },
      "signatures": {
        "BgGZ9tcN4rm9KBzDn7KprQz87SZ25DaKF": "0xf48c7f94a5303d358b729b17ff5ec328f42360d981c727d8de1ebb16aa4efb97529e890e00b2097c6d7b7710ba83ef3408d67bb5c3c1a626bff8439e029a8eef01"
      },
      "signers": [
        "cMh228HTCiwS8ZsaakH8A8wze1HZMN3k",
        "BgGZ9tcN4rm9KBzDn7KprQz87SZ25DaKF"
      ],
      "utxo": {
        "type": "secp256k1fx.TransferOutput",
        "value": {
          "addresses": [
            "cMh228HTCiwS8ZsaakH8A8wze1HZMN3k",
            "BgGZ9tcN4rm9KBzDn7KprQz87SZ25DaKF",
            "CUNEBjYrCn2y1SdiUMohaKUi4wpLqRAhU"
          ],
          "amount": 7,
          "locktime": 0,
          "threshold": 2
        }
      }
    }
  ],
  "tx": "0x7061792035303030",
  "txHash": "0xf9c8bbb38ad4e44dba9a66e682fc16febdc2d883bc0fd778766e4bd42e9f0381"
}
)");
  auto read = Read(text);
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  // Writing what was read gives the same text again, so `Read` keeps every field of the document.
  EXPECT_EQ(MustWrite(*read), text);
}

// Each field of a signed document changed by hand, and the error that
// refuses it, in `Read` and so in every step that reads a file.
TEST(SpendFileTest, TamperedFieldsAreRefused) {
  const Holders h;
  const sfx::TransferOutput utxo = TwoOfThree(h);
  // The cases below start from this state: amount 5000, indices {0, 2}, signers 0 and 2, and one
  // signature, filed under holder 0.
  const SpendFile file =
      MustSign(MustCreate(Fx::kSecp256k1, {{&utxo}}, {h.addrs[0], h.addrs[2]}), h.keys[0]);
  const nlohmann::json doc = nlohmann::json::parse(MustWrite(file));

  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> edit;
    const errors::Sentinel* want;
  };
  // The reference return type is needed: without it the lambda would return a copy and the edits
  // would not reach the document.
  const auto item = [](nlohmann::json& d) -> nlohmann::json& { return d["items"][0]; };
  // Holder 0 is chosen and has signed; holder 1 is an owner who was not chosen.
  const std::string a0 = h.addrs[0].String();
  const std::string a1 = h.addrs[1].String();
  // Most edits break one rule and leave the rest intact, so that the intended check answers.
  // Setting the second index to 1 names holders 0 and 1 while the list still says 0 and 2, a
  // signers mismatch. Index 3 is out of range, as three owners have positions 0 to 2. The
  // signature of 128 ones and "00" has the right 65 bytes, so it gets past parsing and fails at
  // recovery, while "0x00" is refused as malformed.
  const std::vector<Case> cases = {
      {"the format version", [](nlohmann::json& d) { d["format"] = "tevfx-spend/2"; },
       &ErrUnknownFormat},
      {"no format", [](nlohmann::json& d) { d.erase("format"); }, &ErrUnknownFormat},
      {"the transaction bytes", [](nlohmann::json& d) { d["tx"] = "0x70617920393939"; },
       &ErrTxHashMismatch},
      {"the transaction bytes and their hash",
       [](nlohmann::json& d) {
         // With the hash changed along with the bytes, the `txHash` check passes. What refuses the
         // file is the signature, made over the old bytes and no longer recovering to holder 0.
         const std::string pay = "pay 9999";
         d["tx"] = Hex(std::vector<std::uint8_t>(pay.begin(), pay.end()));
         d["txHash"] =
             Hex(hashing::ComputeHash256(std::vector<std::uint8_t>(pay.begin(), pay.end())));
       },
       &ErrSignatureMismatch},
      {"an amount", [&](nlohmann::json& d) { item(d)["utxo"]["value"]["amount"] = 5001; },
       &ErrAmountMismatch},
      {"an index", [&](nlohmann::json& d) { item(d)["input"]["value"]["signatureIndices"][1] = 1; },
       &ErrSignersMismatch},
      {"an index and the signers with it",
       [&](nlohmann::json& d) {
         // Indices {1, 2} and signers 1 and 2 agree with each other, so both of those checks pass.
         // The signature of holder 0 is left over and now belongs to nobody who is chosen.
         item(d)["input"]["value"]["signatureIndices"][0] = 1;
         item(d)["input"]["value"]["signatureIndices"][1] = 2;
         item(d)["signers"][0] = a1;
       },
       &ErrNotChosenSigner},
      {"an index beyond the owners",
       [&](nlohmann::json& d) { item(d)["input"]["value"]["signatureIndices"][1] = 3; },
       &ErrIndexOutOfRange},
      {"a signature",
       [&](nlohmann::json& d) { item(d)["signatures"][a0] = "0x" + std::string(128, '1') + "00"; },
       &ErrSignatureMismatch},
      {"a signature under another chosen signer",
       [&](nlohmann::json& d) {
         // Holder 2 is a chosen signer, so the address is acceptable, but the signature recovers
         // to holder 0.
         item(d)["signatures"][h.addrs[2].String()] = item(d)["signatures"][a0];
       },
       &ErrSignatureMismatch},
      {"a signature from an address not chosen",
       [&](nlohmann::json& d) { item(d)["signatures"][a1] = item(d)["signatures"][a0]; },
       &ErrNotChosenSigner},
      {"a malformed signature", [&](nlohmann::json& d) { item(d)["signatures"][a0] = "0x00"; },
       &sfx::ErrJSONBadSignature},
      {"the threshold", [&](nlohmann::json& d) { item(d)["utxo"]["value"]["threshold"] = 1; },
       &ErrThresholdMismatch},
      {"the kind of the input",
       [&](nlohmann::json& d) {
         // "secp256k1fx.Input" is a kind the reader knows, but it has no amount. The amount is
         // erased so that the record parses and the refusal comes from comparing the input with
         // its output.
         item(d)["input"]["type"] = "secp256k1fx.Input";
         item(d)["input"]["value"].erase("amount");
       },
       &ErrItemKinds},
      {"the extension", [](nlohmann::json& d) { d["fx"] = "property"; }, &sfx::ErrJSONUnknownKind},
      {"an unknown extension", [](nlohmann::json& d) { d["fx"] = "quill"; }, &ErrUnknownFx},
      {"an unknown key", [](nlohmann::json& d) { d["note"] = "hi"; }, &sfx::ErrJSONUnknownKey},
      {"an unknown item key", [&](nlohmann::json& d) { item(d)["note"] = "hi"; },
       &sfx::ErrJSONUnknownKey},
      {"a missing key", [&](nlohmann::json& d) { item(d).erase("signers"); },
       &sfx::ErrJSONMissingKey},
      {"no items", [](nlohmann::json& d) { d["items"] = nlohmann::json::array(); }, &ErrNoItems},
      {"upper-case transaction hex", [](nlohmann::json& d) { d["tx"] = "0x706179203530303F"; },
       &ErrBadTransaction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case edits a fresh copy, so one change cannot carry over into the next.
    nlohmann::json edited = doc;
    c.edit(edited);
    auto read = Read(edited.dump(2));
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(errors::Is(read.error(), *c.want)) << read.error().Text();
  }
  // Unchanged, it reads.
  EXPECT_TRUE(Read(doc.dump()).has_value());
}

// Files of different spends are not merged; the conflict names the item.
TEST(SpendFileTest, MergeConflicts) {
  const Holders h;
  const sfx::TransferOutput utxo = TwoOfThree(h);
  const sfx::TransferOutput other = TwoOfThree(h, 6000);
  const std::vector<ids::ShortID> signers = {h.addrs[0], h.addrs[1]};
  // Both items spend an equal output, so a difference can be placed in the second alone and the
  // message must say "item 1".
  const SpendFile base = MustCreate(Fx::kSecp256k1, {{&utxo}, {&utxo}}, signers);
  const SpendFile second_differs = MustCreate(Fx::kSecp256k1, {{&utxo}, {&other}}, signers);
  SpendFile other_tx = base;
  // None of these files is signed, so changing the bytes leaves no signature that fails to
  // recover, and the refusal is the conflict itself.
  other_tx.tx.push_back('!');
  // Choosing holders 0 and 2 gives the indices {0, 2} where the base has {0, 1}. The outputs are
  // the same, so the first difference found is in the inputs of item 0.
  const SpendFile other_signers =
      MustCreate(Fx::kSecp256k1, {{&utxo}, {&utxo}}, {h.addrs[0], h.addrs[2]});
  // This file has item 0 only, so item 1 of the base has no counterpart.
  const SpendFile fewer = MustCreate(Fx::kSecp256k1, {{&utxo}}, signers);

  struct Case {
    const char* name;
    // A reference, so the files above are not copied into the table and must outlive the loop.
    const SpendFile& b;
    std::string names;
  };
  for (const Case& c : {Case{"an item's output", second_differs, "item 1: the outputs differ"},
                        Case{"the transaction", other_tx, "transaction bytes differ"},
                        Case{"the chosen signers", other_signers, "item 0: the inputs"},
                        Case{"the number of items", fewer, "item 1: present in one copy only"}}) {
    SCOPED_TRACE(c.name);
    auto merged = Merge(base, c.b);
    ASSERT_FALSE(merged.has_value());
    EXPECT_TRUE(errors::Is(merged.error(), ErrConflict));
    // The wording is checked as well as the kind, since all four conflicts share one sentinel and
    // only the text tells them apart.
    EXPECT_NE(merged.error().Text().find(c.names), std::string::npos) << merged.error().Text();
  }
}

}  // namespace
}  // namespace tev::spendfile
