// Fuzzes `Keychain::Spend` and `Keychain::Match` against the `Fx` that
// verifies what they build.
//
// The input chooses which of four fixed keys a keychain holds (added in any
// order, some twice), owners over those keys' addresses and other addresses,
// a time near the lock time, and the output to spend (a `TransferOutput`, a
// `MintOutput`, or a value of another kind, a typed null or nothing). A
// choice reads as 0 once the input runs out, so 0 picks the common case.
//
// Oracles: the keychain holds each key once, first object kept, and finds
// exactly the held addresses; `Match` chooses the first `Threshold` held
// owner positions once the lock time has passed; whenever `Spend` succeeds,
// its keys sign a transaction that a bootstrapped `Fx` accepts for a
// well-formed output (and rejects with the owners' own error otherwise);
// whenever it fails with `errCantSpend`, no set of held keys meets the
// threshold after the lock time; other values get the unexpected-type error.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_check.h"
#include "fuzz/fx_model.h"
#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/keychain.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/test_vm.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace {

using tev::Error;
using tev::fuzz::KeyPool;
using tev::fuzz::kPoolSize;
using tev::fuzz::Require;
using tev::reflect::Any;
namespace fx = tev::secp256k1fx;
namespace ids = tev::ids;

struct Host {
  fx::TestVM vm;
  fx::Fx fx;

  Host() {
    vm.Codec = tev::linearcodec::NewDefault();
    Require(!fx.Initialize(&vm), "keychain: Initialize failed");
    Require(!fx.Bootstrapped(), "keychain: Bootstrapped failed");
  }
};

Host& TheHost() {
  static Host* const host = new Host();
  return *host;
}

ids::ShortID MakeAddress(FuzzedDataProvider& in) {
  const int pick = in.ConsumeIntegralInRange(0, 5);
  if (pick < static_cast<int>(kPoolSize)) return KeyPool()[pick].addr;
  ids::ShortID a;
  for (auto& b : a) b = in.ConsumeIntegral<std::uint8_t>();
  return a;
}

// The first `Threshold` owner positions whose address is held.
struct Chosen {
  std::vector<std::uint32_t> sigs;
  std::vector<std::size_t> keys;  // pool positions
  bool ok = false;
};

Chosen Choose(const fx::OutputOwners& o, std::uint64_t time, const std::vector<bool>& held) {
  Chosen c;
  if (time < o.Locktime) return c;
  for (std::uint32_t i = 0; i < o.Addrs.size() && c.keys.size() < o.Threshold; ++i) {
    const std::size_t k = tev::fuzz::PoolIndexOf(o.Addrs[i]);
    if (k < kPoolSize && held[k]) {
      c.sigs.push_back(i);
      c.keys.push_back(k);
    }
  }
  c.ok = c.keys.size() == o.Threshold;
  return c;
}

bool SameKeys(const std::vector<fx::KeyRef>& got, const std::vector<std::size_t>& want) {
  if (got.size() != want.size()) return false;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == nullptr || got[i]->Address() != KeyPool()[want[i]].addr) return false;
  }
  return true;
}

void CheckKeychain(const fx::Keychain& kc, const std::vector<bool>& held,
                   const std::vector<fx::KeyRef>& first_added) {
  std::size_t count = 0;
  for (std::size_t k = 0; k < kPoolSize; ++k) {
    const ids::ShortID& addr = KeyPool()[k].addr;
    count += held[k] ? 1 : 0;
    Require(kc.Addrs.Contains(addr) == held[k], "keychain: Addrs differs from the held keys");
    const auto [signer, found] = kc.Get(addr);
    Require(found == held[k] && (signer != nullptr) == held[k],
            "keychain: Get differs from the held keys");
    if (found) Require(signer->Address() == addr, "keychain: the signer has another address");
  }
  Require(kc.Keys.size() == count && kc.Addrs.Len() == count && kc.EthAddrs.Len() == count,
          "keychain: a key is held more than once");
  Require(&kc.Addresses() == &kc.Addrs, "keychain: Addresses is not the set itself");
  for (const fx::KeyRef& key : kc.Keys) {
    const std::size_t k = tev::fuzz::PoolIndexOf(key->Address());
    Require(k < kPoolSize && key == first_added[k], "keychain: not the first object added");
  }
}

// Signs the transaction with the keys in order.
fx::Credential SignWith(const std::vector<fx::KeyRef>& keys, std::span<const std::uint8_t> tx) {
  fx::Credential cred;
  for (const fx::KeyRef& key : keys) {
    const auto sig = key->Sign(tx);
    Require(sig.has_value(), "keychain: a held key cannot sign");
    cred.Sigs.push_back(*sig);
  }
  return cred;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Host& host = TheHost();

  // The keychain: each pool key is held or not, added in an order of the
  // input's choosing, some of them twice (the second time as a new object).
  std::vector<bool> held(kPoolSize, false);
  std::vector<fx::KeyRef> first_added(kPoolSize);
  std::vector<fx::KeyRef> to_add;
  const int adds = in.ConsumeIntegralInRange(0, 8);
  for (int a = 0; a < adds; ++a) {
    const std::size_t k = in.ConsumeIntegralInRange<std::size_t>(0, kPoolSize - 1);
    fx::KeyRef key = held[k] ? std::make_shared<const tev::secp256k1::PrivateKey>(*KeyPool()[k].key)
                             : KeyPool()[k].key;
    if (!held[k]) first_added[k] = key;
    held[k] = true;
    to_add.push_back(std::move(key));
  }
  const std::size_t at_start = in.ConsumeIntegralInRange<std::size_t>(0, to_add.size());
  auto kc = fx::NewKeychain(std::span<const fx::KeyRef>(to_add).first(at_start));
  for (std::size_t a = at_start; a < to_add.size(); ++a) kc->Add(to_add[a]);
  kc->Add(nullptr);
  CheckKeychain(*kc, held, first_added);

  // The owners, the time and the output.
  fx::OutputOwners owners;
  const std::uint64_t time = in.ConsumeIntegralInRange<std::uint64_t>(0, 4'000'000'000);
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
      owners.Locktime = 0;
      break;
    case 1:
      owners.Locktime = time;
      break;
    case 2:
      owners.Locktime = time + 1;
      break;
    case 3:
      owners.Locktime = time > 0 ? time - 1 : 0;
      break;
    default:
      owners.Locktime = in.ConsumeIntegral<std::uint64_t>();
      break;
  }
  const int n = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < n; ++i) owners.Addrs.push_back(MakeAddress(in));
  if (in.ConsumeIntegralInRange(0, 3) != 3) {
    std::ranges::sort(owners.Addrs);
    owners.Addrs.erase(std::unique(owners.Addrs.begin(), owners.Addrs.end()), owners.Addrs.end());
  }
  owners.Threshold = in.ConsumeIntegralInRange<std::uint32_t>(0, owners.Addrs.size() + 1);

  const Chosen want = Choose(owners, time, held);
  const fx::MatchResult match = kc->Match(owners, time);
  Require(match.ok == want.ok && match.sigs == want.sigs && SameKeys(match.keys, want.keys),
          "keychain: Match chose other positions or keys");

  fx::TransferOutput out;
  static_cast<fx::OutputOwners&>(out) = owners;
  out.Amt = in.ConsumeIntegralInRange(0, 15) == 15 ? 0 : 1 + in.ConsumeIntegral<std::uint32_t>();
  fx::MintOutput mint;
  static_cast<fx::OutputOwners&>(mint) = owners;

  const int kind = in.ConsumeIntegralInRange(0, 11);
  Any value;
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      value = Any(&out);
      break;
    case 5:
    case 6:
    case 7:
    case 8:
      value = Any(&mint);
      break;
    case 9:
      value = Any(&owners);
      break;
    case 10:
      value = in.ConsumeBool() ? Any::Null<fx::TransferOutput>() : Any::Null<fx::MintOutput>();
      break;
    default:
      break;  // nothing
  }
  const bool is_transfer = kind <= 4;
  const bool is_mint = kind >= 5 && kind <= 8;

  const auto spent = kc->Spend(value, time);
  if (kind == 9) {
    Require(
        !spent && spent.error().Text() ==
                      "can't spend UTXO because it is unexpected type *secp256k1fx.OutputOwners",
        "keychain: another kind must give the unexpected-type error");
    return 0;
  }
  if (kind == 11) {
    Require(
        !spent && spent.error().Text() == "can't spend UTXO because it is unexpected type <nil>",
        "keychain: nothing must give the unexpected-type error naming <nil>");
    return 0;
  }
  if (kind == 10) {
    Require(!spent && spent.error().Identity() == Error(fx::ErrNilOutput).Identity(),
            "keychain: a typed null output must give bare ErrNilOutput");
    return 0;
  }

  if (!spent) {
    Require(spent.error().Identity() == Error(fx::errCantSpend).Identity(),
            "keychain: a spendable kind must fail with bare errCantSpend", spent.error());
    // No set of held keys meets the threshold after the lock time.
    std::size_t held_positions = 0;
    for (const ids::ShortID& a : owners.Addrs) {
      const std::size_t k = tev::fuzz::PoolIndexOf(a);
      held_positions += (k < kPoolSize && held[k]) ? 1 : 0;
    }
    Require(time < owners.Locktime || held_positions < owners.Threshold,
            "keychain: Spend failed although the held keys meet the threshold");
    Require(!want.ok, "keychain: Spend failed where Match succeeds");
    return 0;
  }
  Require(want.ok, "keychain: Spend succeeded where the held keys do not meet the threshold");
  Require(SameKeys(spent->keys, want.keys), "keychain: Spend returned other keys");

  // Sign with the returned keys and verify with a bootstrapped Fx.
  host.vm.Clk.Set(std::chrono::system_clock::time_point(std::chrono::seconds(time)));
  fx::TestTx tx;
  tx.UnsignedBytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 32));
  const fx::Credential cred = SignWith(spent->keys, tx.UnsignedBytes);
  Error err;
  const tev::fuzz::Sentinel* shape = tev::fuzz::OwnersRule(&owners);
  if (is_transfer) {
    const auto input = spent->input.As<fx::TransferInput>();
    Require(input.has_value() && *input != nullptr,
            "keychain: a transfer is not spent by a TransferInput");
    Require((*input)->Amt == out.Amt && (*input)->SigIndices == want.sigs,
            "keychain: the TransferInput has another amount or other indices");
    err = host.fx.VerifyTransfer(&tx, spent->input, Any(&cred), Any(&out));
    if (out.Amt == 0) shape = &fx::ErrNoValueOutput;
  } else {
    Require(is_mint, "keychain: unexpected kind");
    const auto input = spent->input.As<fx::Input>();
    Require(input.has_value() && *input != nullptr,
            "keychain: a mint output is not spent by an Input");
    Require((*input)->SigIndices == want.sigs, "keychain: the Input has other indices");
    fx::MintOperation op;
    op.MintInput = **input;
    static_cast<fx::OutputOwners&>(op.MintOutput) = owners;
    op.TransferOutput.Amt = 1;
    const std::vector<Any> utxos = {Any(&mint)};
    err = host.fx.VerifyOperation(&tx, Any(&op), Any(&cred), utxos);
  }
  if (shape == nullptr) {
    Require(!err, "keychain: the Fx refuses what Spend built", err);
  } else {
    Require(err.Identity() == Error(*shape).Identity(),
            "keychain: the Fx must refuse a malformed output for its shape", err);
  }
  return 0;
}
