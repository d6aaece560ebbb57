// SPDX-License-Identifier: MIT
// Fx: the property feature extension, which a host loads to handle
// non-fungible property.
//
// It is built on the secp256k1 `Fx`, which it holds as a private member: it
// keeps that extension's host binding, bootstrapped flag, recovery cache and
// `VerifyCredentials`, and brings its own initialisation and verifications.
// A host holds it, like any extension, through `secp256k1fx::Extension`
// (`Factory::New` returns such a handle); it is not a secp256k1 `Fx` and
// cannot be used as one. `Initialize` binds the host, writes
// the debug message "initializing nft fx", creates the recovery cache and
// registers the property records in the host's codec; unlike the secp256k1
// `Fx` it reports every failed registration, duplicates included.
// `VerifyOperation` accepts a mint (`MintOperation` consuming a property
// `MintOutput`) and a burn (`BurnOperation` consuming an `OwnedOutput`), and
// `VerifyTransfer` refuses every plain transfer.
//
// Kind checks pass only for a reference to exactly the expected record kind:
// a value that holds nothing fails them, while a typed null passes and is
// answered by the record's own nil error when the records are verified. The
// errors of this file are returned bare; record and credential errors pass
// through unchanged, so every result can be compared by identity. Nothing
// throws.
//
// Thread safety: the Fx holds no lock. `Initialize` and `Bootstrapped` must
// finish before verifications start; after that verifications may run
// concurrently (they only read the Fx; the recovery cache locks itself).
#pragma once

#include <span>

#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/extension.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/vm.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::propertyfx {

inline constinit const errors::Sentinel errWrongTxType{"wrong tx type"};
inline constinit const errors::Sentinel errWrongUTXOType{"wrong utxo type"};
inline constinit const errors::Sentinel errWrongOperationType{"wrong operation type"};
inline constinit const errors::Sentinel errWrongCredentialType{"wrong credential type"};
inline constinit const errors::Sentinel errWrongNumberOfUTXOs{
    "wrong number of UTXOs for the operation"};
inline constinit const errors::Sentinel errWrongMintOutput{"wrong mint output provided"};
inline constinit const errors::Sentinel errCantTransfer{"cant transfer with this fx"};

class Fx final : public secp256k1fx::Extension {
 public:
  Fx() = default;
  Fx(Fx&&) = default;
  Fx& operator=(Fx&&) = default;

  // Binds `vm` (null: `ErrWrongVMType`, nothing changes), writes the debug
  // message "initializing nft fx", replaces the recovery cache with a fresh
  // one and registers the property `MintOutput`, `OwnedOutput`, property
  // `MintOperation`, `BurnOperation` and property `Credential`, in this order.
  // Every registration is attempted; the failed ones are returned joined, in
  // registration order. The host and the new cache stay in place even then.
  Error Initialize(secp256k1fx::VM* vm) override;
  // Only binds `vm` (null: `ErrWrongVMType`, nothing changes).
  Error InitializeVM(secp256k1fx::VM* vm) { return fx_.InitializeVM(vm); }

  // No effect.
  Error Bootstrapping() override { return fx_.Bootstrapping(); }
  // Switches signature checking on for good.
  Error Bootstrapped() override { return fx_.Bootstrapped(); }

  // The bound host; null before initialisation.
  secp256k1fx::VM* VM() const { return fx_.VM; }

  // Checks, in order: a transaction is given (`errWrongTxType`), exactly one
  // consumed output (`errWrongNumberOfUTXOs`), `cred` is a property
  // `Credential` (`errWrongCredentialType`), and `op` is a `MintOperation`
  // (then `VerifyMintOperation`) or a `BurnOperation` (then
  // `VerifyTransferOperation`); any other operation gives
  // `errWrongOperationType`.
  Error VerifyOperation(const secp256k1fx::UnsignedTx* tx, const reflect::Any& op,
                        const reflect::Any& cred,
                        std::span<const reflect::Any> utxos) const override;

  // A mint: `utxo` must be a property `MintOutput` (`errWrongUTXOType`); the
  // operation, credential and consumed output must pass their checks; the
  // produced mint output must have the consumed one's owners
  // (`errWrongMintOutput`); then `VerifyCredentials` of `MintInput` over the
  // consumed owners.
  Error VerifyMintOperation(const secp256k1fx::UnsignedTx* tx, const MintOperation* op,
                            const Credential* cred, const reflect::Any& utxo) const;

  // A burn: `utxo` must be an `OwnedOutput` (`errWrongUTXOType`); the
  // operation, credential and consumed output must pass their checks; then
  // `VerifyCredentials` of the burn's indices over the consumed owners.
  Error VerifyTransferOperation(const secp256k1fx::UnsignedTx* tx, const BurnOperation* op,
                                const Credential* cred, const reflect::Any& utxo) const;

  // Property cannot be transferred with this extension: always
  // `errCantTransfer`, whatever the arguments.
  Error VerifyTransfer(const secp256k1fx::UnsignedTx* tx, const reflect::Any& in,
                       const reflect::Any& cred, const reflect::Any& utxo) const override;

  // The secp256k1 extension's signature rule (time lock, signer counts and,
  // once bootstrapped, each signature against its owner address), with this
  // Fx's host, flag and recovery cache.
  Error VerifyCredentials(const secp256k1fx::UnsignedTx* tx, const secp256k1fx::Input* in,
                          const secp256k1fx::Credential* cred,
                          const secp256k1fx::OutputOwners* owners) const {
    return fx_.VerifyCredentials(tx, in, cred, owners);
  }

  // Same host, same bootstrapped flag, and both with or both without a
  // recovery cache.
  friend bool operator==(const Fx& a, const Fx& b) { return a.fx_ == b.fx_; }

 private:
  // The secp256k1 Fx this one is built on: it holds the host binding, the
  // bootstrapped flag and the recovery cache. It is a member, not a base, so
  // a property Fx can never be used as a secp256k1 Fx (whose transfers,
  // record kinds and spends are not this extension's).
  struct Core final : secp256k1fx::Fx {
    // A fresh recovery cache of `defaultCacheSize` entries, as the secp256k1
    // Fx's own initialisation makes.
    void NewRecoverCache();
  };
  Core fx_;
};

// Creates property Fx values.
struct Factory {
  // A new zero-valued property Fx (no host, no cache, not bootstrapped),
  // owned by the returned handle (which becomes a
  // `std::unique_ptr<secp256k1fx::Extension>` where one is wanted).
  utils::Unique<secp256k1fx::Extension> New() const { return utils::Unique<Fx>::Make(); }
};

}  // namespace tev::propertyfx
#pragma GCC visibility pop
