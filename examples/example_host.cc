// example_host: the smallest host of the secp256k1 feature extension.
//
// It plays the part of a virtual machine that embeds the extension: it binds
// an `Fx` to itself (clock, codec registry, logger), marks it bootstrapped,
// locks 1000 units to two owners who must both sign, lets a `Keychain` build
// the spending input and sign the transaction, and asks the `Fx` to verify
// the transfer, through the extension interface and through the typed entry
// point. It shows that a signature by a key that is not an owner is refused
// (and accepted by an Fx never told `Bootstrapped`), prints the refusal,
// writes the output in its binary and JSON forms and reads it back, also as a
// value of any kind, and parses both kinds of address text.
// Exits 0 when everything behaved as described, 1 otherwise.
//
// The lines between "snippet-begin" and "snippet-end" are quoted in
// docs/host-guide.md, and a test keeps the two equal.

// snippet-begin: includes
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tev/codec/errors.h"
#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/manager.h"
#include "tev/common/address.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/errors/error.h"
#include "tev/errors/errorf.h"
#include "tev/log/structured_logger.h"
#include "tev/reflect/any.h"
#include "tev/utils/formatting/address/address.h"
#include "tev/utils/timer/mockable/clock.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/extension.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/keychain.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"
#include "tev/vms/secp256k1fx/vm.h"
// snippet-end: includes

// snippet-begin: namespace
namespace tev::example {
// snippet-end: namespace
namespace {

// snippet-begin: host
// What the Fx needs of its host: a clock to check time locks against, the
// codec its record kinds are registered in, and a logger for its one
// initialisation message (a real host passes its own, e.g. one made with
// `log::NewStructuredLogger` over an spdlog logger).
class Host final : public secp256k1fx::VM {
 public:
  mockable::Clock& Clock() override { return clock_; }
  codec::Registry* CodecRegistry() override { return codec_.get(); }
  log::Logger* Logger() override { return logger_.get(); }

  // The same codec, for writing and reading records.
  std::shared_ptr<linearcodec::LinearCodec> Codec() const { return codec_; }

 private:
  mockable::Clock clock_;  // unset: reads the system time
  std::shared_ptr<linearcodec::LinearCodec> codec_ = linearcodec::NewDefault();
  std::shared_ptr<log::Logger> logger_ = log::NewNoOpLogger();
};

// What the Fx needs of a transaction: the unsigned bytes every signature
// signs. A real host serialises its transaction here.
class Tx final : public secp256k1fx::UnsignedTx {
 public:
  explicit Tx(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::span<const std::uint8_t> Bytes() const override { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};
// snippet-end: host

int Fail(std::string_view step, const Error& err) {
  const std::string_view text = err ? err.Text() : "no error";
  std::fprintf(stderr, "example_host: %.*s: %.*s\n", static_cast<int>(step.size()), step.data(),
               static_cast<int>(text.size()), text.data());
  return 1;
}

// The walk-through; returns the exit status.
int Run() {
  // 1. Bind the Fx to the host; from Bootstrapped on, signatures are checked.
  // snippet-begin: initialize
  Host host;
  secp256k1fx::Fx fx;  // or, as a handle: secp256k1fx::Factory{}.New()
  if (Error err = fx.Initialize(&host)) return Fail("initialize", err);
  if (Error err = fx.Bootstrapping()) return Fail("bootstrapping", err);
  if (Error err = fx.Bootstrapped()) return Fail("bootstrapped", err);
  // snippet-end: initialize

  // 2. Two owners, each with a key in the wallet's keychain. An output of
  //    1000 units that both must sign for; owner addresses are listed in
  //    ascending byte order.
  // snippet-begin: output
  const auto wallet = secp256k1fx::NewKeychain();
  auto alice = wallet->New();
  if (!alice) return Fail("new key", alice.error());
  auto bob = wallet->New();
  if (!bob) return Fail("new key", bob.error());

  secp256k1fx::TransferOutput utxo;
  utxo.Amt = 1000;
  utxo.Threshold = 2;
  utxo.Addrs = {(*alice)->Address(), (*bob)->Address()};
  std::ranges::sort(utxo.Addrs,
                    [](const ids::ShortID& a, const ids::ShortID& b) { return a.Compare(b) < 0; });
  if (Error err = utxo.Verify()) return Fail("output", err);
  // snippet-end: output

  // 3. The keychain builds the input (amount and signature indices) and
  //    picks the keys that must sign; `Sign` makes the credential.
  // snippet-begin: spend
  const Tx tx({'p', 'a', 'y', ' ', '1', '0', '0', '0'});
  auto spend = wallet->Spend(&utxo, host.Clock().Unix());  // a TransferInput and its keys
  if (!spend) return Fail("spend", spend.error());
  Result<secp256k1fx::Credential> cred = secp256k1fx::Sign(tx, spend->keys);
  if (!cred) return Fail("sign", cred.error());
  // snippet-end: spend

  // 4. Verify through the interface every extension offers, with the
  //    records as values of any kind, and through the typed entry point.
  // snippet-begin: verify
  const secp256k1fx::Extension& extension = fx;
  if (Error err = extension.VerifyTransfer(&tx, spend->input, &*cred, &utxo)) {
    return Fail("verify transfer", err);
  }
  const auto input = spend->input.As<secp256k1fx::TransferInput>();  // the record Spend built
  if (!input) return Fail("spend", errors::New("not a transfer input"));
  if (Error err = fx.VerifySpend(&tx, *input, &*cred, &utxo)) return Fail("verify spend", err);
  // snippet-end: verify
  std::printf("transfer of %llu signed by both owners: verified\n",
              static_cast<unsigned long long>(utxo.Amt));

  // 5. A key that is not an owner signs in the second owner's place.
  auto mallory = secp256k1::NewPrivateKey();
  if (!mallory) return Fail("new key", mallory.error());
  auto forged = mallory->Sign(tx.Bytes());
  if (!forged) return Fail("sign", forged.error());
  cred->Sigs[1] = *forged;
  // snippet-begin: errors
  const Error refused = fx.VerifyTransfer(&tx, spend->input, &*cred, &utxo);
  if (!errors::Is(refused, secp256k1fx::ErrWrongSig)) {
    return Fail("wrong signer was not refused", refused);
  }
  // snippet-end: errors
  std::printf("transfer signed by a stranger: refused (%.*s)\n",
              static_cast<int>(refused.Text().size()), refused.Text().data());

  // 5a. Printing an error: its text, the stream operator, the fmt formatter.
  // snippet-begin: print-error
  const std::string_view text = refused.Text();  // "wrong signature: expected signature from ..."
  std::ostringstream stream;
  stream << refused << "; " << Error();  // the same text; "<no error>" for success
  const std::string line = fmt::format("refused: {}", refused);  // also in spdlog's messages
  if (!text.starts_with("wrong signature: expected signature from ") ||
      stream.str() != std::string(text) + "; <no error>" ||
      line != fmt::format("refused: {}", text)) {
    return Fail("printing", refused);
  }
  // snippet-end: print-error

  // 5b. An Fx that was never told `Bootstrapped` checks no signature.
  // snippet-begin: unbootstrapped
  secp256k1fx::Fx syncing;  // initialised, still reading the chain's history
  if (Error err = syncing.Initialize(&host)) return Fail("initialize", err);
  if (Error err = syncing.VerifyTransfer(&tx, spend->input, &*cred, &utxo)) {
    return Fail("the stranger's signature is not checked before Bootstrapped", err);
  }
  if (Error err = syncing.Bootstrapped()) return Fail("bootstrapped", err);  // checks from here on
  if (!errors::Is(syncing.VerifyTransfer(&tx, spend->input, &*cred, &utxo),
                  secp256k1fx::ErrWrongSig)) {
    return Fail("wrong signer was not refused after Bootstrapped", {});
  }
  // snippet-end: unbootstrapped

  // 6. The output's binary form (through a codec manager over the host's
  //    codec), read back; its JSON form.
  // snippet-begin: marshal
  const auto manager = codec::NewDefaultManager();  // 256 KiB limit
  if (Error err = manager->RegisterCodec(0, host.Codec())) return Fail("register codec", err);
  Result<std::vector<std::uint8_t>> bytes = manager->Marshal(0, &utxo);
  if (!bytes) return Fail("marshal", bytes.error());

  secp256k1fx::TransferOutput back;
  Result<std::uint16_t> version = manager->Unmarshal(*bytes, &back);
  if (!version) return Fail("unmarshal", version.error());
  if (back.Amt != utxo.Amt || !back.Equals(&utxo)) return Fail("read back", {});

  bytes->push_back(0);  // one byte too many: refused, not ignored
  version = manager->Unmarshal(*bytes, &back);
  if (version || !errors::Is(version.error(), codec::ErrExtraSpace)) {
    return Fail("trailing byte was not refused", version ? Error() : version.error());
  }

  Result<std::string> json = utxo.MarshalJSON();  // {"addresses":[...],"amount":1000,...}
  if (!json) return Fail("json", json.error());
  // snippet-end: marshal
  std::printf("output: %zu bytes, read back; JSON %s\n", bytes->size() - 1, json->c_str());

  // 6a. The same output as a value of any kind: after the version, the
  //     4-byte type ID its kind has in the host's codec.
  // snippet-begin: marshal-any
  Result<std::vector<std::uint8_t>> typed =
      manager->Marshal(0, reflect::Any::Of(reflect::Any(&utxo)));
  if (!typed) return Fail("marshal", typed.error());
  const std::vector<std::uint8_t> type_id(typed->begin() + 2, typed->begin() + 6);
  if (type_id != std::vector<std::uint8_t>{0, 0, 0, 2}) return Fail("type ID", {});

  reflect::Any any;  // reads a value of any kind: a new record, owned by `any`
  version = manager->Unmarshal(*typed, &any);
  if (!version) return Fail("unmarshal", version.error());
  const auto read = any.As<secp256k1fx::TransferOutput>();
  if (!read || !(*read)->Equals(&utxo)) return Fail("read back any", {});

  // The record alone holds no type ID: its first 4 bytes (the amount's high
  // half, 0) are taken for one, here TransferInput's, and what follows is
  // read as that kind: "trailing bytes after the value: 48 of 66 bytes left".
  bytes->pop_back();
  version = manager->Unmarshal(*bytes, &any);
  if (version || !errors::Is(version.error(), codec::ErrExtraSpace)) {
    return Fail("a record without its type ID was not refused",
                version ? Error() : version.error());
  }
  // snippet-end: marshal-any
  std::printf("as a value of any kind: %zu bytes; without the type ID: %.*s\n", typed->size(),
              static_cast<int>(version.error().Text().size()), version.error().Text().data());

  // 7. Address texts: an owner address with its chain alias, and a 20-byte
  //    account address.
  // snippet-begin: addresses
  Result<std::string> owner_text = address::Format("T", "tev", (*alice)->Address());
  if (!owner_text) return Fail("format", owner_text.error());  // "T-tev1..."
  Result<address::ChainAddress> owner = address::Parse(*owner_text);
  if (!owner || owner->chain_alias != "T" || owner->hrp != "tev" ||
      owner->addr != (*alice)->Address()) {
    return Fail("parse owner", owner ? Error() : owner.error());
  }
  if (!errors::Is(address::Parse(owner_text->substr(2)).error(), address::ErrNoChainAlias)) {
    return Fail("an address without its alias was not refused", {});
  }

  // "0x" and 40 hex digits; mixed case must be the checksummed form, which
  // `Hex()` writes (`MarshalText()` writes lower case).
  Result<common::Address> account =
      common::ParseAddress("0x00112233445566778899AaBBCCDdEefF01234567");
  if (!account) return Fail("parse account", account.error());
  if (account->MarshalText() != "0x00112233445566778899aabbccddeeff01234567" ||
      account->Hex() != "0x00112233445566778899AaBBCCDdEefF01234567") {
    return Fail("account forms", {});
  }
  const auto mistyped = common::ParseAddress("0x00112233445566778899AabBCCDdEefF01234567");
  if (mistyped || !errors::Is(mistyped.error(), common::ErrAddressChecksum)) {
    return Fail("a wrong checksum was not refused", mistyped ? Error() : mistyped.error());
  }
  // snippet-end: addresses
  std::printf("owner address %s, account address %s: parsed\n", owner_text->c_str(),
              account->Hex().c_str());
  return 0;
}

}  // namespace
}  // namespace tev::example

int main() { return tev::example::Run(); }
