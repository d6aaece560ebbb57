// Fuzzes the verifications of the secp256k1 `Fx`: `VerifyTransfer`,
// `VerifyPermission` and `VerifyOperation`.
//
// The input gives the transaction bytes (mostly a few fixed ones, so that
// signatures repeat), the host clock, owners (lock time near the clock,
// threshold, addresses from a pool of four fixed keys, the conformance
// programs' two fixed addresses, or arbitrary ones, mostly sorted), signature
// indices, amounts, and a credential whose signatures are real ones by the
// owner at each index (the programs' fixed signatures for their addresses),
// by another pool key, over another hash, malleated, or plain input bytes. Each argument is now and
// then replaced by nothing, a typed null or another kind. Every call runs on a bootstrapped `Fx`
// and on one that is not. A choice reads as 0 once the input runs out, so 0 always picks the common
// case.
//
// Oracles: a success implies the structural rules hold, the clock is not
// before the lock time, the counts agree and, once bootstrapped, each
// signature recovers to the owner address at its index (all checked with
// libsecp256k1 directly, not through the `Fx`); and every outcome is the
// error value that the order of the checks calls for.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_check.h"
#include "fuzz/fx_model.h"
#include "fuzz/reference.h"
#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/suite/fixed_data.h"
#include "tev/vms/secp256k1fx/test_vm.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace {

using tev::Error;
using tev::fuzz::Bytes32;
using tev::fuzz::Bytes65;
using tev::fuzz::KeyPool;
using tev::fuzz::Require;
using tev::fuzz::RequireOutcome;
using tev::fuzz::Sentinel;
using tev::reflect::Any;
namespace fx = tev::secp256k1fx;
namespace ids = tev::ids;
namespace suite = tev::secp256k1fx::suite;

// One host and two Fx bound to it; the clock is set for each input.
struct Host {
  fx::TestVM vm;
  fx::Fx plain;
  fx::Fx bootstrapped;

  Host() {
    vm.Codec = tev::linearcodec::NewDefault();
    Require(!plain.Initialize(&vm), "fx: Initialize failed");
    Require(!bootstrapped.Initialize(&vm), "fx: a second Initialize on the same host failed");
    Require(!bootstrapped.Bootstrapped(), "fx: Bootstrapped failed");
  }
};

Host& TheHost() {
  static Host* const host = new Host();
  return *host;
}

// How an argument is passed: as the right kind, or as one of the wrong ones.
enum class Pass { kRight, kNothing, kTypedNull, kOtherKind };

Pass ChoosePass(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 23)) {
    case 21:
      return Pass::kNothing;
    case 22:
      return Pass::kTypedNull;
    case 23:
      return Pass::kOtherKind;
    default:
      return Pass::kRight;
  }
}

template <class Right, class Other>
Any Arg(Pass pass, const Right* right, const Other* other) {
  switch (pass) {
    case Pass::kNothing:
      return Any();
    case Pass::kTypedNull:
      return Any::Null<Right>();
    case Pass::kOtherKind:
      return Any(other);
    default:
      return Any(right);
  }
}

// The record a typed null stands for, or the record itself.
template <class T>
const T* Seen(Pass pass, const T* record) {
  return pass == Pass::kTypedNull ? nullptr : record;
}

ids::ShortID MakeAddress(FuzzedDataProvider& in) {
  const int pick = in.ConsumeIntegralInRange(0, 7);
  if (pick < static_cast<int>(tev::fuzz::kPoolSize)) return KeyPool()[pick].addr;
  if (pick == 4) return ids::ShortEmpty;
  if (pick == 5) return suite::addr;
  if (pick == 6) return suite::addr2;
  ids::ShortID a;
  for (auto& b : a) b = in.ConsumeIntegral<std::uint8_t>();
  return a;
}

void FillOwners(FuzzedDataProvider& in, std::uint64_t unix_time, fx::OutputOwners& o) {
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
      o.Locktime = 0;
      break;
    case 1:
      o.Locktime = unix_time;
      break;
    case 2:
      o.Locktime = unix_time + 1;
      break;
    case 3:
      o.Locktime = unix_time > 0 ? unix_time - 1 : 0;
      break;
    case 4:
      o.Locktime = in.ConsumeIntegral<std::uint64_t>();
      break;
    default:
      o.Locktime = unix_time - in.ConsumeIntegralInRange<std::uint64_t>(0, 1000);
      break;
  }
  const int n = in.ConsumeIntegralInRange(0, 5);
  for (int i = 0; i < n; ++i) o.Addrs.push_back(MakeAddress(in));
  if (in.ConsumeIntegralInRange(0, 3) != 3) {
    std::ranges::sort(o.Addrs);
    o.Addrs.erase(std::unique(o.Addrs.begin(), o.Addrs.end()), o.Addrs.end());
  }
  o.Threshold = in.ConsumeIntegralInRange(0, 15) == 15
                    ? in.ConsumeIntegral<std::uint32_t>()
                    : in.ConsumeIntegralInRange<std::uint32_t>(0, o.Addrs.size() + 1);
}

std::vector<std::uint32_t> MakeIndices(FuzzedDataProvider& in, const fx::OutputOwners& o) {
  std::vector<std::uint32_t> idx;
  const int n = in.ConsumeIntegralInRange(0, 7) == 7
                    ? in.ConsumeIntegralInRange(0, 5)
                    : static_cast<int>(std::min<std::uint32_t>(o.Threshold, 5));
  for (int i = 0; i < n; ++i) {
    idx.push_back(in.ConsumeIntegralInRange(0, 15) == 15
                      ? in.ConsumeIntegral<std::uint32_t>()
                      : in.ConsumeIntegralInRange<std::uint32_t>(0, o.Addrs.size()));
  }
  if (in.ConsumeIntegralInRange(0, 3) != 3) {
    std::ranges::sort(idx);
    idx.erase(std::unique(idx.begin(), idx.end()), idx.end());
  }
  return idx;
}

// The conformance programs' fixed signatures, for the owners at the index
// that made them, over the digest of their transaction bytes.
std::optional<Bytes65> OwnerSignature(const fx::OutputOwners& o, std::span<const std::uint32_t> idx,
                                      std::size_t i, const Bytes32& hash) {
  if (i >= idx.size() || idx[i] >= o.Addrs.size() || hash != tev::fuzz::RefSha256(suite::txBytes)) {
    return std::nullopt;
  }
  if (o.Addrs[idx[i]] == suite::addr) return suite::sigBytes;
  if (o.Addrs[idx[i]] == suite::addr2) return suite::sig2Bytes;
  return std::nullopt;
}

std::vector<Bytes65> MakeSigs(FuzzedDataProvider& in, const fx::OutputOwners& o,
                              std::span<const std::uint32_t> idx, const Bytes32& hash) {
  const std::size_t n = in.ConsumeIntegralInRange(0, 7) == 7
                            ? in.ConsumeIntegralInRange<std::size_t>(0, 5)
                            : idx.size();
  std::vector<Bytes65> sigs;
  for (std::size_t i = 0; i < n; ++i) {
    // The key that should sign: the owner at the index, when it is a pool key.
    std::size_t owner = tev::fuzz::kPoolSize;
    if (i < idx.size() && idx[i] < o.Addrs.size()) owner = tev::fuzz::PoolIndexOf(o.Addrs[idx[i]]);
    const std::size_t any_key = in.ConsumeIntegralInRange<std::size_t>(0, tev::fuzz::kPoolSize - 1);
    const std::size_t key = owner < tev::fuzz::kPoolSize ? owner : any_key;
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 6:
        sigs.push_back(tev::fuzz::PoolSign(any_key, hash));
        break;
      case 7: {
        Bytes65 raw{};
        const auto b = in.ConsumeBytes<std::uint8_t>(65);
        std::ranges::copy(b, raw.begin());
        sigs.push_back(raw);
        break;
      }
      case 8: {
        Bytes32 other = hash;
        other[0] ^= 1;
        sigs.push_back(tev::fuzz::PoolSign(key, other));
        break;
      }
      case 9:
        sigs.push_back(tev::fuzz::Malleate(tev::fuzz::PoolSign(key, hash)));
        break;
      default:
        sigs.push_back(OwnerSignature(o, idx, i, hash).value_or(tev::fuzz::PoolSign(key, hash)));
        break;
    }
  }
  return sigs;
}

std::vector<std::uint8_t> MakeTx(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return {suite::txBytes.begin(), suite::txBytes.end()};
    case 1:
      return {};
    case 2:
      return {0x74, 0x78};
    default:
      return in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 64));
  }
}

std::uint64_t UnixOf(std::int64_t ns) {
  if (ns < 0) {
    // Seconds rounded down: any negative time is before 1970 and reads 0.
    return 0;
  }
  return static_cast<std::uint64_t>(ns / 1'000'000'000);
}

std::uint64_t OtherAmount(FuzzedDataProvider& in, std::uint64_t amount) {
  switch (in.ConsumeIntegralInRange(0, 15)) {
    case 13:
      return 0;
    case 14:
      return in.ConsumeIntegral<std::uint64_t>();
    case 15:
      return amount + 1;
    default:
      return amount;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Host& host = TheHost();

  // The clock: mostly a time after 1970 with a fraction of a second, now and
  // then before 1970 (which reads as 0).
  std::int64_t ns = in.ConsumeIntegralInRange<std::int64_t>(0, 4'000'000'000) * 1'000'000'000 +
                    in.ConsumeIntegralInRange<std::int64_t>(0, 999'999'999);
  if (in.ConsumeIntegralInRange(0, 31) == 31)
    ns = -in.ConsumeIntegralInRange<std::int64_t>(1, 1'000'000'000'000);
  host.vm.Clk.Set(std::chrono::system_clock::time_point(std::chrono::nanoseconds(ns)));
  const std::uint64_t unix_time = UnixOf(ns);

  fx::TestTx tx;
  tx.UnsignedBytes = MakeTx(in);
  const Bytes32 hash = tev::fuzz::RefSha256(tx.UnsignedBytes);
  const bool no_tx = in.ConsumeIntegralInRange(0, 31) == 31;
  const fx::UnsignedTx* tx_arg = no_tx ? nullptr : &tx;

  fx::OutputOwners owners;
  FillOwners(in, unix_time, owners);
  const std::vector<std::uint32_t> idx = MakeIndices(in, owners);
  fx::Credential cred;
  for (const Bytes65& s : MakeSigs(in, owners, idx, hash)) cred.Sigs.push_back(s);

  const std::uint64_t amount =
      in.ConsumeIntegralInRange(0, 15) == 15 ? 0 : 1 + in.ConsumeIntegral<std::uint32_t>();
  fx::TransferOutput out;
  static_cast<fx::OutputOwners&>(out) = owners;
  out.Amt = amount;
  fx::TransferInput tin;
  tin.SigIndices = idx;
  tin.Amt = OtherAmount(in, amount);
  fx::Input pin;
  pin.SigIndices = idx;
  fx::MintOutput consumed;
  static_cast<fx::OutputOwners&>(consumed) = owners;
  fx::MintOperation op;
  op.MintInput.SigIndices = idx;
  static_cast<fx::OutputOwners&>(op.MintOutput) = owners;
  if (in.ConsumeIntegralInRange(0, 7) == 7) op.MintOutput.Locktime ^= 1;
  if (in.ConsumeIntegralInRange(0, 7) == 7) op.MintOutput.Addrs.push_back(ids::ShortEmpty);
  op.TransferOutput.Amt = OtherAmount(in, 1);
  FillOwners(in, unix_time, op.TransferOutput);

  const Pass p_in = ChoosePass(in), p_cred = ChoosePass(in), p_utxo = ChoosePass(in);
  const Any cred_arg = Arg(p_cred, &cred, &out);
  const fx::Credential* cred_seen = Seen(p_cred, &cred);

  for (const fx::Fx* f : {&host.plain, &host.bootstrapped}) {
    const bool boot = f == &host.bootstrapped;

    // VerifyTransfer.
    {
      const Error err =
          f->VerifyTransfer(tx_arg, Arg(p_in, &tin, &pin), cred_arg, Arg(p_utxo, &out, &consumed));
      const Sentinel* want = nullptr;
      const fx::TransferOutput* o = Seen(p_utxo, &out);
      const fx::TransferInput* i = Seen(p_in, &tin);
      if (no_tx)
        want = &fx::ErrWrongTxType;
      else if (p_in == Pass::kNothing || p_in == Pass::kOtherKind)
        want = &fx::ErrWrongInputType;
      else if (p_cred == Pass::kNothing || p_cred == Pass::kOtherKind)
        want = &fx::ErrWrongCredentialType;
      else if (p_utxo == Pass::kNothing || p_utxo == Pass::kOtherKind)
        want = &fx::ErrWrongUTXOType;
      else if (o == nullptr)
        want = &fx::ErrNilOutput;
      else if (o->Amt == 0)
        want = &fx::ErrNoValueOutput;
      else if ((want = tev::fuzz::OwnersRule(o)) != nullptr) {
      } else if (i == nullptr)
        want = &fx::ErrNilInput;
      else if (i->Amt == 0)
        want = &fx::ErrNoValueInput;
      else if (!tev::fuzz::IndicesAscending(i->SigIndices))
        want = &fx::ErrInputIndicesNotSortedUnique;
      else if (cred_seen == nullptr)
        want = &fx::ErrNilCredential;
      else if (o->Amt != i->Amt)
        want = &fx::ErrMismatchedAmounts;
      else
        want = tev::fuzz::CredentialsRule(unix_time, *o, i->SigIndices, cred.Sigs, hash, boot);
      if (!err) {
        Require(!no_tx && o != nullptr && i != nullptr && cred_seen != nullptr && o->Amt != 0 &&
                    o->Amt == i->Amt,
                "VerifyTransfer: accepted without both records or with unequal amounts");
        tev::fuzz::RequireAuthorised("VerifyTransfer", unix_time, *o, i->SigIndices, cred.Sigs,
                                     hash, boot);
      }
      RequireOutcome("VerifyTransfer", err, want);
      if (want == &fx::ErrMismatchedAmounts) {
        Require(err.Text() == "utxo amount and input amount are not equal: " +
                                  std::to_string(out.Amt) + " != " + std::to_string(tin.Amt),
                "VerifyTransfer: mismatched amounts text", err);
      }
    }

    // VerifyPermission.
    {
      const Error err =
          f->VerifyPermission(tx_arg, Arg(p_in, &pin, &tin), cred_arg, Arg(p_utxo, &owners, &out));
      const Sentinel* want = nullptr;
      const fx::OutputOwners* o = Seen(p_utxo, &owners);
      const fx::Input* i = Seen(p_in, &pin);
      if (no_tx)
        want = &fx::ErrWrongTxType;
      else if (p_in == Pass::kNothing || p_in == Pass::kOtherKind)
        want = &fx::ErrWrongInputType;
      else if (p_cred == Pass::kNothing || p_cred == Pass::kOtherKind)
        want = &fx::ErrWrongCredentialType;
      else if (p_utxo == Pass::kNothing || p_utxo == Pass::kOtherKind)
        want = &fx::ErrWrongOwnerType;
      else if (i == nullptr)
        want = &fx::ErrNilInput;
      else if (!tev::fuzz::IndicesAscending(i->SigIndices))
        want = &fx::ErrInputIndicesNotSortedUnique;
      else if (cred_seen == nullptr)
        want = &fx::ErrNilCredential;
      else if ((want = tev::fuzz::OwnersRule(o)) != nullptr) {
      } else
        want = tev::fuzz::CredentialsRule(unix_time, *o, i->SigIndices, cred.Sigs, hash, boot);
      if (!err) {
        Require(!no_tx && o != nullptr && i != nullptr && cred_seen != nullptr,
                "VerifyPermission: accepted without the records");
        tev::fuzz::RequireAuthorised("VerifyPermission", unix_time, *o, i->SigIndices, cred.Sigs,
                                     hash, boot);
      }
      RequireOutcome("VerifyPermission", err, want);
    }

    // VerifyOperation, with one consumed mint output most of the time.
    {
      const int count = in.ConsumeIntegralInRange(0, 7) == 7 ? in.ConsumeIntegralInRange(0, 2) : 1;
      std::vector<Any> utxos;
      for (int k = 0; k < count; ++k) utxos.push_back(Arg(p_utxo, &consumed, &out));
      const Error err = f->VerifyOperation(tx_arg, Arg(p_in, &op, &tin), cred_arg, utxos);
      const Sentinel* want = nullptr;
      const fx::MintOperation* m = Seen(p_in, &op);
      const fx::MintOutput* c = Seen(p_utxo, &consumed);
      if (no_tx)
        want = &fx::ErrWrongTxType;
      else if (p_in == Pass::kNothing || p_in == Pass::kOtherKind)
        want = &fx::ErrWrongOpType;
      else if (p_cred == Pass::kNothing || p_cred == Pass::kOtherKind)
        want = &fx::ErrWrongCredentialType;
      else if (count != 1)
        want = &fx::ErrWrongNumberOfUTXOs;
      else if (p_utxo == Pass::kNothing || p_utxo == Pass::kOtherKind)
        want = &fx::ErrWrongUTXOType;
      else if (m == nullptr)
        want = &fx::errNilMintOperation;
      else if (!tev::fuzz::IndicesAscending(m->MintInput.SigIndices))
        want = &fx::ErrInputIndicesNotSortedUnique;
      else if ((want = tev::fuzz::OwnersRule(&m->MintOutput)) != nullptr) {
      } else if (m->TransferOutput.Amt == 0)
        want = &fx::ErrNoValueOutput;
      else if ((want = tev::fuzz::OwnersRule(&m->TransferOutput)) != nullptr) {
      } else if (cred_seen == nullptr)
        want = &fx::ErrNilCredential;
      else if ((want = tev::fuzz::OwnersRule(c)) != nullptr) {
      } else if (c->Locktime != m->MintOutput.Locktime || c->Threshold != m->MintOutput.Threshold ||
                 c->Addrs != m->MintOutput.Addrs)
        want = &fx::ErrWrongMintCreated;
      else
        want = tev::fuzz::CredentialsRule(unix_time, *c, m->MintInput.SigIndices, cred.Sigs, hash,
                                          boot);
      if (!err) {
        Require(!no_tx && m != nullptr && c != nullptr && cred_seen != nullptr && count == 1,
                "VerifyOperation: accepted without the records");
        Require(c->Locktime == m->MintOutput.Locktime && c->Threshold == m->MintOutput.Threshold &&
                    c->Addrs == m->MintOutput.Addrs,
                "VerifyOperation: accepted a mint output with other owners");
        tev::fuzz::RequireAuthorised("VerifyOperation", unix_time, *c, m->MintInput.SigIndices,
                                     cred.Sigs, hash, boot);
      }
      RequireOutcome("VerifyOperation", err, want);
    }
  }
  return 0;
}
