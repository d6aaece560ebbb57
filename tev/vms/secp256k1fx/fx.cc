/*
 * Decides whether a transaction may use an output, given an input that selects signers and a
 * credential that carries signatures. The verifications that take `reflect::Any` first narrow each
 * value to its record type, then check structure, and all paths end in `VerifyCredentials`, which
 * applies the time lock, threshold and signature rules. They share the bound host, the recovery
 * cache and the bootstrapped flag, which `Initialize` and `Bootstrapped` set up beforehand.
 */
#include "tev/vms/secp256k1fx/fx.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tev/codec/registry.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/recover.h"
#include "tev/errors/errorf.h"
#include "tev/log/logger.h"
#include "tev/utils/sorting.h"
#include "tev/utils/timer/mockable/clock.h"
#include "tev/vms/components/verify/verify.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"

namespace tev::secp256k1fx {
namespace {

// The phrase by which the codec reports a kind it already knows.
constexpr std::string_view kDuplicateTypeRegistration = "duplicate type registration";

}  // namespace

// The special members are defined here because `recoverCache` owns a type that the header only
// declares; destroying it needs the full definition from `recover.h`.
Fx::Fx() = default;
Fx::Fx(Fx&&) noexcept = default;
Fx& Fx::operator=(Fx&&) noexcept = default;
Fx::~Fx() = default;

utils::Unique<Extension> Factory::New() const { return utils::Unique<Fx>::Make(); }

Error Fx::InitializeVM(secp256k1fx::VM* vm) {
  if (vm == nullptr) return ErrWrongVMType;
  // Kept as a raw pointer without ownership, so the host must stay alive for as long as the Fx
  // uses it.
  VM = vm;
  return {};
}

Error Fx::Initialize(secp256k1fx::VM* vm) {
  // Binding comes first because the logger and the registry below are both reached through `VM`.
  if (Error err = InitializeVM(vm)) return err;

  if (log::Logger* logger = VM->Logger(); logger != nullptr) {
    logger->Debug("initializing secp256k1 fx");
  }

  recoverCache =
      utils::Unique<secp256k1::RecoverCacheType>(secp256k1::NewRecoverCache(defaultCacheSize));

  codec::Registry* registry = VM->CodecRegistry();
  if (registry == nullptr) return errNilCodecRegistry;
  // The kinds are references to the records, as the host's values hold them.
  const std::array<reflect::Any, 5> kinds = {
      reflect::Any::Null<TransferInput>(), reflect::Any::Null<MintOutput>(),
      reflect::Any::Null<TransferOutput>(), reflect::Any::Null<MintOperation>(),
      reflect::Any::Null<Credential>()};
  std::vector<Error> failed;
  // The loop goes on after a failure, so one rejected kind does not keep later ones from being
  // registered.
  for (const reflect::Any& kind : kinds) {
    Error err = registry->RegisterType(kind);
    // A duplicate is recognised by its message text alone, so rewording it in the codec would make
    // a repeated initialisation fail. If `MintOutput` is a duplicate and `Credential` fails for
    // another reason, only the second error is collected.
    if (err && err.Text().find(kDuplicateTypeRegistration) == std::string_view::npos) {
      failed.push_back(std::move(err));
    }
  }
  return errors::Join(failed);
}

Error Fx::Bootstrapping() { return {}; }

Error Fx::Bootstrapped() {
  bootstrapped = true;
  return {};
}

Error Fx::VerifyTransfer(const UnsignedTx* tx, const reflect::Any& in, const reflect::Any& cred,
                         const reflect::Any& utxo) const {
  if (tx == nullptr) return ErrWrongTxType;
  // The test on the result asks only whether the kind matches. The pointer inside may still be
  // null, which is left to `verify::All` in `VerifySpend`.
  const auto transfer_in = in.As<TransferInput>();
  if (!transfer_in) return ErrWrongInputType;
  const auto credential = cred.As<Credential>();
  if (!credential) return ErrWrongCredentialType;
  const auto out = utxo.As<TransferOutput>();
  if (!out) return ErrWrongUTXOType;
  return VerifySpend(tx, *transfer_in, *credential, *out);
}

Error Fx::VerifySpend(const UnsignedTx* tx, const TransferInput* in, const Credential* cred,
                      const TransferOutput* utxo) const {
  // Has to run before the amounts are compared, since that comparison dereferences both `utxo` and
  // `in`.
  if (Error err = verify::All({utxo, in, cred})) return err;
  // The input must consume the output whole: an output of 100 with an input of 90 is refused with
  // the detail `100 != 90`.
  if (utxo->Amt != in->Amt) {
    return errors::Errorf("{}: {} != {}", ErrMismatchedAmounts, utxo->Amt, in->Amt);
  }
  return VerifyCredentials(tx, in, cred, utxo);
}

Error Fx::VerifyOperation(const UnsignedTx* tx, const reflect::Any& op, const reflect::Any& cred,
                          std::span<const reflect::Any> utxos) const {
  if (tx == nullptr) return ErrWrongTxType;
  const auto operation = op.As<MintOperation>();
  if (!operation) return ErrWrongOpType;
  const auto credential = cred.As<Credential>();
  if (!credential) return ErrWrongCredentialType;
  // Also guards the `front()` call below, which is undefined on an empty span.
  if (utxos.size() != 1) return ErrWrongNumberOfUTXOs;
  const auto consumed = utxos.front().As<MintOutput>();
  if (!consumed) return ErrWrongUTXOType;

  const MintOperation* mint_op = *operation;
  const MintOutput* mint_out = *consumed;
  // Rules out null records before the address of a member of `mint_op` is taken and its owners are
  // read.
  if (Error err = verify::All({mint_op, *credential, mint_out})) return err;
  const OutputOwners* consumed_owners = mint_out;
  const OutputOwners* produced_owners = &mint_op->MintOutput;
  // The mint output produced must name the same owners as the one consumed, so a mint operation
  // cannot pass the right to mint to someone else.
  if (!Equals(consumed_owners, produced_owners)) {
    return ErrWrongMintCreated;
  }
  return VerifyCredentials(tx, &mint_op->MintInput, *credential, consumed_owners);
}

Error Fx::VerifyPermission(const UnsignedTx* tx, const reflect::Any& in, const reflect::Any& cred,
                           const reflect::Any& owners) const {
  if (tx == nullptr) return ErrWrongTxType;
  const auto input = in.As<Input>();
  if (!input) return ErrWrongInputType;
  const auto credential = cred.As<Credential>();
  if (!credential) return ErrWrongCredentialType;
  const auto out = owners.As<OutputOwners>();
  if (!out) return ErrWrongOwnerType;
  if (Error err = verify::All({*input, *credential, *out})) return err;
  return VerifyCredentials(tx, *input, *credential, *out);
}

Error Fx::VerifyCredentials(const UnsignedTx* tx, const Input* in, const Credential* cred,
                            const OutputOwners* owners) const {
  if (tx == nullptr) return ErrWrongTxType;
  if (in == nullptr) return Input::NilError();
  if (cred == nullptr) return Credential::NilError();
  if (owners == nullptr) return OutputOwners::NilError();
  // Checked again for direct callers: with a repeated index one signer would
  // count twice towards the threshold.
  if (!utils::IsSortedAndUniqueOrdered(in->SigIndices)) return ErrInputIndicesNotSortedUnique;
  if (VM == nullptr) return errNotInitialized;

  // The comparison is strict: with a `Locktime` of 100 the output is locked at 99 and free at 100.
  if (VM->Clock().Unix() < owners->Locktime) return ErrTimelocked;
  const auto num_sigs = static_cast<std::uint32_t>(in->SigIndices.size());
  // Together the two comparisons demand exactly `Threshold` signers. For a threshold of 2, three
  // indices are too many and one is too few.
  if (num_sigs > owners->Threshold) return ErrTooManySigners;
  if (num_sigs < owners->Threshold) return ErrTooFewSigners;
  // Keeps `cred->Sigs[i]` in range in the loop below, which counts over the indices.
  if (in->SigIndices.size() != cred->Sigs.size()) return ErrInputCredentialSignersMismatch;
  // Until bootstrapped, the result rests on the checks above; neither the signatures nor the range
  // of the indices is looked at.
  if (!bootstrapped) return {};

  // Hashed once, because every signature covers the same transaction bytes.
  const hashing::Hash256 tx_hash = hashing::ComputeHash256Array(tx->Bytes());
  const auto num_addrs = static_cast<std::uint32_t>(owners->Addrs.size());
  for (std::size_t i = 0; i < in->SigIndices.size(); ++i) {
    const std::uint32_t index = in->SigIndices[i];
    // With three owner addresses and indices {0, 2}, signature 0 is matched with address 0 and
    // signature 1 with address 2, while an index of 3 is refused. The check sits inside the loop,
    // so a wrong signature at an earlier position is reported first.
    if (index >= num_addrs) return ErrInputOutputIndexOutOfBounds;

    // Without a cache of its own (bound by `InitializeVM` only) the Fx still
    // answers correctly through the package-wide cache. Only the address is
    // needed, which a hit in the Fx's cache copies out without touching the
    // shared key.
    Result<ids::ShortID> recovered = [&]() -> Result<ids::ShortID> {
      if (recoverCache != nullptr)
        return recoverCache->RecoverAddressFromHash(tx_hash, cred->Sigs[i]);
      auto pk = secp256k1::RecoverPublicKeyFromHash(tx_hash, cred->Sigs[i]);
      if (!pk) return std::unexpected(pk.error());
      return (*pk)->Address();
    }();
    if (!recovered) return recovered.error();

    const ids::ShortID& signer = *recovered;
    const ids::ShortID& expected = owners->Addrs[index];
    if (signer != expected) {
      return errors::Errorf("{}: expected signature from {} but got from {}", ErrWrongSig,
                            expected.String(), signer.String());
    }
  }
  return {};
}

}  // namespace tev::secp256k1fx
