// SPDX-License-Identifier: MIT
// `Any`: a value of any kind, the C++ stand-in for an interface-typed value.
//
// An `Any` either holds nothing, or holds a value of one definite type. The
// usual case is a reference (`Any(&record)` or `Any(nullptr_of<T>)`) of type
// `*T`, which may be null: "a reference of the right kind that refers to no
// record". References are borrowed by default (the caller keeps the record
// alive) or owned through `Owned`. `Of(value)` holds a copy of a plain value.
//
// `Make(type, object)` creates a new owned zero value of a type known only
// at run time (what a reader does for a value of any kind).
//
// `As<T>()` answers only when the held type is exactly `*T`, so a kind check is
// one call; a typed null passes it and yields nullptr. An `Any` is immutable
// and cheap to copy; copies share owned objects. Thread safe for reading.
#pragma once

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

#include "tev/reflect/owner.h"
#include "tev/reflect/type.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::reflect {

class Any {
 public:
  // Holds nothing.
  Any() = default;

  // A borrowed reference of type `*T`; `p` may be null.
  template <class T>
  Any(const T* p)  // NOLINT: implicit so that records pass as values of any kind
      : type_(&TypeOf<T*>()), ref_(static_cast<const void*>(p)), is_ref_(true) {}

  // An owned reference of type `*T`: `p` is a pointer that owns a `T`
  // (a `std::shared_ptr<T>`), kept until the last copy of the result goes.
  template <class P>
    requires requires(const P& q) {
      typename P::element_type;
      { q.get() } -> std::convertible_to<const typename P::element_type*>;
    }
  static Any Owned(P p) {
    using T = typename P::element_type;
    Any a(static_cast<const T*>(p.get()));
    if (p.get() != nullptr) a.owner_ = Owner::Hold(std::move(p));
    return a;
  }

  // A copy of a plain value of type `T` (not a reference).
  template <class T>
  static Any Of(T value) {
    T* made = nullptr;
    Owner owned = Owner::Make<T>(made, std::move(value));
    Any a;
    a.type_ = &TypeOf<T>();
    a.ref_ = made;
    a.owner_ = std::move(owned);
    return a;
  }

  // A new zero value of `type`, owned by the result: for a reference type
  // `*T` a reference to a new `T`, for any other type a new value. `object`
  // is set to the new value (the `T` for a reference) so that a reader can
  // fill it before the result is shared. Holds nothing, with `object` null,
  // when the type has no zero value to make (a reference to a reference, a
  // type that cannot be default-constructed).
  static Any Make(const Type& type, void*& object);

  // A reference of type `*T` to a new zero `T`, owned by the result. `made`
  // is set to the new record so that a reader can fill it before the result
  // is shared.
  template <class T>
  static Any Make(T*& made) {
    Owner owned = Owner::Make<T>(made);
    Any a(static_cast<const T*>(made));
    a.owner_ = std::move(owned);
    return a;
  }

  // A typed null reference of type `*T`.
  template <class T>
  static Any Null() {
    return Any(static_cast<const T*>(nullptr));
  }

  bool HoldsNothing() const { return type_ == nullptr; }
  bool has_value() const { return type_ != nullptr; }

  // The held value's type; nullptr when holding nothing.
  const Type* type() const { return type_; }

  // Address of the held value: for a reference, the address of the pointer.
  const void* data() const { return is_ref_ ? static_cast<const void*>(&ref_) : ref_; }

  // True when the held type is exactly `*T`.
  template <class T>
  bool Is() const {
    return type_ == &TypeOf<T*>();
  }

  // The held reference when the held type is exactly `*T` (possibly null).
  template <class T>
  std::optional<const T*> As() const {
    if (!Is<T>()) return std::nullopt;
    return static_cast<const T*>(ref_);
  }

  // The held plain value when the held type is exactly `T`.
  template <class T>
  const T* AsValue() const {
    if (is_ref_ || type_ != &TypeOf<T>()) return nullptr;
    return static_cast<const T*>(ref_);
  }

 private:
  const Type* type_ = nullptr;
  const void* ref_ = nullptr;
  bool is_ref_ = false;
  Owner owner_;
};

}  // namespace tev::reflect

namespace tev::reflect {

// Where a reader puts what it reads: a value of a definite type that the
// caller owns and lets the reader change. `Target(&record)` reads a record
// in place; `Target(&any)` reads a value of any kind (its type named by the
// input) into an `Any`. A null pointer is a target that holds nothing.
class Target {
 public:
  Target() = default;

  template <class T>
    requires(!std::is_const_v<T>)
  Target(T* p)  // NOLINT: implicit so that `&record` passes as a target
      : type_(p == nullptr ? nullptr : &TypeOf<T>()), data_(p) {}

  bool HoldsNothing() const { return type_ == nullptr; }
  const Type* type() const { return type_; }
  void* data() const { return data_; }

 private:
  const Type* type_ = nullptr;
  void* data_ = nullptr;
};

}  // namespace tev::reflect
#pragma GCC visibility pop
