// SPDX-License-Identifier: MIT
// Fx: the secp256k1 feature extension a host loads to decide whether a spend
// is authorised.
//
// A host creates an `Fx` (directly, or with `Factory::New` as an owning
// `Extension` handle, the interface every feature extension offers), binds
// itself with
// `Initialize`, which also creates the Fx's public-key recovery cache and
// registers the five record kinds in the host's codec, and later calls
// `Bootstrapped`, from which point signatures are checked. The verifications
// take the transaction as an `UnsignedTx` pointer (null: `ErrWrongTxType`) and
// the records as values of any kind: a kind check passes only for a reference
// to exactly the expected record kind, so a value that holds nothing fails it
// while a typed null passes and is reported by the record's own nil check.
// Checks run in a fixed order and the first failure decides; every failure is
// an error value compared by identity (`ErrMismatchedAmounts` and
// `ErrWrongSig` arrive wrapped with detail). Nothing throws and nothing is
// logged while verifying.
//
// Thread safety: the Fx holds no lock. `Initialize`, `InitializeVM` and
// `Bootstrapped` must not run concurrently with anything else on the same Fx;
// once they are done, any number of verifications may run at once (they only
// read the Fx; the recovery cache locks itself).
#pragma once

#include <span>

#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/utils/unique.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/extension.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"
#include "tev/vms/secp256k1fx/vm.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1 {
// The Fx's own recovery cache ("tev/crypto/secp256k1/recover.h"), known here
// only by name so that hosts do not compile the cache with every file.
class RecoverCacheType;
}  // namespace tev::secp256k1

namespace tev::secp256k1fx {

inline constinit const errors::Sentinel ErrWrongVMType{"wrong vm type"};
inline constinit const errors::Sentinel ErrWrongTxType{"wrong tx type"};
inline constinit const errors::Sentinel ErrWrongOpType{"wrong operation type"};
inline constinit const errors::Sentinel ErrWrongUTXOType{"wrong utxo type"};
inline constinit const errors::Sentinel ErrWrongInputType{"wrong input type"};
inline constinit const errors::Sentinel ErrWrongCredentialType{"wrong credential type"};
inline constinit const errors::Sentinel ErrWrongOwnerType{"wrong owner type"};
// Wrapped as "<text>: <output amount> != <input amount>".
inline constinit const errors::Sentinel ErrMismatchedAmounts{
    "utxo amount and input amount are not equal"};
inline constinit const errors::Sentinel ErrWrongNumberOfUTXOs{
    "wrong number of utxos for the operation"};
inline constinit const errors::Sentinel ErrWrongMintCreated{
    "wrong mint output created from the operation"};
inline constinit const errors::Sentinel ErrTimelocked{"output is time locked"};
inline constinit const errors::Sentinel ErrTooManySigners{"input has more signers than expected"};
inline constinit const errors::Sentinel ErrTooFewSigners{"input has less signers than expected"};
inline constinit const errors::Sentinel ErrInputOutputIndexOutOfBounds{
    "input referenced a nonexistent address in the output"};
inline constinit const errors::Sentinel ErrInputCredentialSignersMismatch{
    "input expected a different number of signers than provided in the credential"};
// Wrapped as "<text>: expected signature from <owner> but got from <signer>".
inline constinit const errors::Sentinel ErrWrongSig{"wrong signature"};

// A verification on an Fx that was never bound to a host.
inline constinit const errors::Sentinel errNotInitialized{"fx not initialized"};
// `Initialize` with a host whose `CodecRegistry()` is null.
inline constinit const errors::Sentinel errNilCodecRegistry{"nil codec registry"};

// The size of the recovery cache each initialisation creates.
inline constexpr int defaultCacheSize = 256;

class Fx : public Extension {
 public:
  // The bound host; null before initialisation.
  secp256k1fx::VM* VM = nullptr;

  Fx();
  Fx(Fx&&) noexcept;
  Fx& operator=(Fx&&) noexcept;
  ~Fx() override;

  // Binds `vm` (null: `ErrWrongVMType`, nothing changes), writes the debug
  // message "initializing secp256k1 fx", replaces the recovery cache with a
  // fresh one of `defaultCacheSize` entries and registers `TransferInput`,
  // `MintOutput`, `TransferOutput`, `MintOperation` and `Credential`, in this
  // order. Registrations that fail because the kind is already registered are
  // ignored; every other failure is collected and returned joined, in
  // registration order. The host stays bound and the new cache stays in place
  // even then. Does not touch the bootstrapped flag.
  Error Initialize(secp256k1fx::VM* vm) override;
  // Only binds `vm` (null: `ErrWrongVMType`, nothing changes).
  Error InitializeVM(secp256k1fx::VM* vm);

  // No effect.
  Error Bootstrapping() override;
  // Switches signature checking on for good.
  Error Bootstrapped() override;

  // Kind checks (tx, `TransferInput`, `Credential`, `TransferOutput`), then
  // `VerifySpend`.
  Error VerifyTransfer(const UnsignedTx* tx, const reflect::Any& in, const reflect::Any& cred,
                       const reflect::Any& utxo) const override;
  // Kind checks (tx, `MintOperation`, `Credential`, exactly one consumed
  // `MintOutput`), the structure of the operation, credential and consumed
  // output, equal owners of the consumed and the produced mint output, then
  // `VerifyCredentials` over the consumed owners.
  Error VerifyOperation(const UnsignedTx* tx, const reflect::Any& op, const reflect::Any& cred,
                        std::span<const reflect::Any> utxos) const override;
  // Kind checks (tx, `Input`, `Credential`, `OutputOwners`), the structure of
  // the input, credential and owners, then `VerifyCredentials`.
  Error VerifyPermission(const UnsignedTx* tx, const reflect::Any& in, const reflect::Any& cred,
                         const reflect::Any& owners) const;

  // The structure of the output, input and credential (in this order), equal
  // amounts, then `VerifyCredentials` over the input's indices and the
  // output's owners.
  Error VerifySpend(const UnsignedTx* tx, const TransferInput* in, const Credential* cred,
                    const TransferOutput* utxo) const;
  // Signature indices that are not strictly ascending
  // (`ErrInputIndicesNotSortedUnique`, before anything else is looked at), the
  // time lock against the host clock, the signer counts and, once
  // bootstrapped, that the i-th signature over SHA-256 of the transaction's
  // bytes recovers to the owner address at the i-th index. Expects records
  // that passed their structural checks; absent ones are answered with their
  // nil errors (and an absent transaction with `ErrWrongTxType`).
  Error VerifyCredentials(const UnsignedTx* tx, const Input* in, const Credential* cred,
                          const OutputOwners* owners) const;

  // Same host, same bootstrapped flag, and both with or both without a
  // recovery cache.
  friend bool operator==(const Fx& a, const Fx& b) {
    return a.VM == b.VM && a.bootstrapped == b.bootstrapped &&
           (a.recoverCache == nullptr) == (b.recoverCache == nullptr);
  }

 protected:
  // True once the host has called `Bootstrapped`.
  bool bootstrapped = false;
  // Created by `Initialize`; shared by every verification.
  utils::Unique<secp256k1::RecoverCacheType> recoverCache;
};

// Creates Fx values.
struct Factory {
  // A new zero-valued Fx (no host, no cache, not bootstrapped), owned by the
  // returned handle (which becomes a `std::unique_ptr<Extension>` where one
  // is wanted).
  utils::Unique<Extension> New() const;
};

}  // namespace tev::secp256k1fx
#pragma GCC visibility pop
