// SPDX-License-Identifier: MIT
// `Unique<T>`: the sole owner of one heap object, deleted with its owner.
//
// What `std::unique_ptr<T>` does, in a header that does not include
// `<memory>` (which every host file would compile with the extension's
// header otherwise). It converts both ways: a `std::unique_ptr<T>` (or of a
// type derived from `T`) hands its object over to an explicit `Unique<T>`,
// and a `Unique<T>` given up as an rvalue becomes a `std::unique_ptr<U>`
// for a base `U` of `T`, so `std::unique_ptr<Extension> e = Factory{}.New();`
// works. Not safe for concurrent change; a const `Unique` may be read from
// many threads.
#pragma once

#include <concepts>
#include <cstddef>
#include <type_traits>
#include <utility>

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::utils {

namespace detail {

// A pointer that owns its object alone and can give it up: a
// `std::unique_ptr` with its default deleter.
template <class P>
concept SoleOwningPointer = requires(P p) {
  typename P::element_type;
  typename P::deleter_type;
  { p.release() } -> std::same_as<typename P::pointer>;
} && std::is_empty_v<typename P::deleter_type>;

}  // namespace detail

template <class T>
class Unique {
 public:
  using element_type = T;

  Unique() = default;
  Unique(std::nullptr_t) {}  // NOLINT: implicit, like a null smart pointer

  // A new `T` made from `args`.
  template <class... Args>
  static Unique Make(Args&&... args) {
    return Unique(new T(std::forward<Args>(args)...));
  }

  // Takes the object of `other`, which owns a `U` derived from `T`.
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Unique(Unique<U>&& other) noexcept  // NOLINT: implicit, as between smart pointers
      : p_(other.Release()) {}

  // Takes the object a `std::unique_ptr<U>` owns (`U` derived from `T`).
  template <detail::SoleOwningPointer P>
    requires std::is_convertible_v<typename P::pointer, T*>
  explicit Unique(P&& owner) noexcept : p_(owner.release()) {}

  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  Unique(Unique&& other) noexcept : p_(other.Release()) {}
  Unique& operator=(Unique&& other) noexcept {
    Unique taken(std::move(other));
    std::swap(p_, taken.p_);
    return *this;
  }
  ~Unique() { Delete(p_); }

  // Gives the object up to a `std::unique_ptr<U>` for `U` a base of `T`.
  template <detail::SoleOwningPointer P>
    requires std::is_convertible_v<T*, typename P::pointer> &&
             std::is_constructible_v<P, typename P::pointer>
  operator P() && noexcept {  // NOLINT: implicit, as between smart pointers
    return P(Release());
  }

  T* get() const { return p_; }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const Unique& a, std::nullptr_t) { return a.p_ == nullptr; }

  // Deletes the object, if any.
  void reset() { Delete(std::exchange(p_, nullptr)); }

 private:
  template <class U>
  friend class Unique;

  explicit Unique(T* p) : p_(p) {}
  T* Release() { return std::exchange(p_, nullptr); }
  static void Delete(T* p) {
    // Does not compile for an incomplete type, whose destructor would be skipped.
    static_assert(sizeof(T) > 0);  // NOLINT(bugprone-sizeof-expression)
    delete p;  // NOLINT(cppcoreguidelines-owning-memory): this class is the owner
  }

  // The object this handle owns alone; null when it owns none.
  T* p_ = nullptr;
};

}  // namespace tev::utils
#pragma GCC visibility pop
