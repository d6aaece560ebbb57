// SPDX-License-Identifier: MIT
// Structural checks shared by every record kind.
//
// A record is `Verifiable` when it has `Error Verify() const` (the check of a
// present record) and `static Error NilError()` (what an absent record
// reports). `Verify(ptr)` runs the check on a possibly absent record and never
// dereferences a null pointer. A record is a `State` when it is verifiable and
// carries the `void isState() const` marker; `OutputOwners` carries the
// different marker `Error isState() const`, so it can never be a `State`
// unless an outer record declares itself one. All functions here only read.
#pragma once

#include <concepts>
#include <initializer_list>
#include <span>

#include "tev/errors/error.h"
#include "tev/reflect/type.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::verify {

template <class T>
concept Verifiable = requires(const T& t) {
  { t.Verify() } -> std::same_as<Error>;
  { T::NilError() } -> std::same_as<Error>;
};

template <class T>
concept State = Verifiable<T> && requires(const T& t) {
  { t.isState() } -> std::same_as<void>;
};

// The structural check of a possibly absent record.
template <Verifiable T>
Error Verify(const T* record) {
  return record == nullptr ? T::NilError() : record->Verify();
}

// A type-erased reference to a verifiable record (possibly absent).
class VerifiableRef {
 public:
  template <Verifiable T>
  VerifiableRef(const T* record)  // NOLINT: implicit so lists read naturally
      : record_(record), type_(&reflect::TypeOf<T*>()), verify_(&VerifyErased<T>) {}

  Error Verify() const { return verify_(record_); }
  const void* record() const { return record_; }
  // The reference's type, e.g. "*secp256k1fx.TransferOutput".
  const reflect::Type& type() const { return *type_; }

 private:
  template <class T>
  static Error VerifyErased(const void* record) {
    return verify::Verify(static_cast<const T*>(record));
  }

  const void* record_;
  const reflect::Type* type_;
  Error (*verify_)(const void*);
};

// A type-erased reference to a state record; only `State` kinds convert.
class StateRef : public VerifiableRef {
 public:
  template <State T>
  StateRef(const T* record) : VerifiableRef(record) {}  // NOLINT: implicit by design
};

// Verifies each record in order; the first error is returned unchanged.
Error All(std::span<const VerifiableRef> records);
inline Error All(std::initializer_list<VerifiableRef> records) {
  return All(std::span<const VerifiableRef>(records.begin(), records.size()));
}

}  // namespace tev::verify
#pragma GCC visibility pop
