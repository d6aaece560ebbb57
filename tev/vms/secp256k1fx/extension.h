// SPDX-License-Identifier: MIT
// Extension: the one handle through which a host holds any feature extension.
//
// Every feature extension (the secp256k1 `Fx`, the property `Fx`) implements
// this interface, and each extension's `Factory::New` returns an owning
// handle to it, so a host keeps the extensions it loads in one list and calls
// them alike. Only the operations a host calls on every extension are here;
// the typed, record-level entry points (`VerifySpend`, `VerifyCredentials`,
// `VerifyMintOperation`, ...) stay on the concrete types.
//
// Each operation's behaviour, its errors and its order of checks are the
// implementing extension's (see its header). Every result is an error value;
// nothing throws. Thread safety: `Initialize`, `Bootstrapping` and
// `Bootstrapped` must not run concurrently with anything else on the same
// extension; afterwards the verifications may run on many threads at once.
#pragma once

#include <span>

#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/vms/secp256k1fx/vm.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1fx {

class Extension {
 public:
  virtual ~Extension() = default;

  // Binds the host (null: `ErrWrongVMType`) and registers the extension's
  // record kinds in the host's codec.
  virtual Error Initialize(VM* vm) = 0;
  // The host has started bootstrapping.
  virtual Error Bootstrapping() = 0;
  // The host has finished bootstrapping: from now on signatures are checked.
  virtual Error Bootstrapped() = 0;

  // Verifies a transfer: the unsigned transaction, the input, its credential
  // and the output it spends.
  virtual Error VerifyTransfer(const UnsignedTx* tx, const reflect::Any& in,
                               const reflect::Any& cred, const reflect::Any& utxo) const = 0;
  // Verifies an operation over the outputs it consumes.
  virtual Error VerifyOperation(const UnsignedTx* tx, const reflect::Any& op,
                                const reflect::Any& cred,
                                std::span<const reflect::Any> utxos) const = 0;

 protected:
  // Only the extensions themselves copy or move their interface part, so a
  // handle never slices.
  Extension() = default;
  Extension(const Extension&) = default;
  Extension(Extension&&) = default;
  Extension& operator=(const Extension&) = default;
  Extension& operator=(Extension&&) = default;
};

}  // namespace tev::secp256k1fx
#pragma GCC visibility pop
