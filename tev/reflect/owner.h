// SPDX-License-Identifier: MIT
// `Owner`: a shared owner of one object of any type, the keeper behind an
// `Any` that owns what it refers to.
//
// An `Owner` holds nothing, or shares one heap object with every copy of
// itself; the last copy to go destroys it. `Make<T>(args...)` creates a new
// `T` owned this way; `Hold(pointer)` takes over a pointer that owns its
// object itself (a `std::shared_ptr`), so that the object lives while any
// copy of the `Owner` does. The type of the object is forgotten: an `Owner`
// only keeps it alive. Copies may be made and dropped from any number of
// threads at once (the count of owners changes atomically); the object
// itself is not guarded.
//
// The header is light on purpose (no `<memory>`): every header that holds a
// value of any kind includes it.
#pragma once

#include <cstddef>
#include <utility>

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::reflect {

namespace detail {

// The heap block the copies of an `Owner` share: the count of owners and,
// in the derived `OwnedBox`, the object.
struct OwnerBlock {
  OwnerBlock() = default;
  OwnerBlock(const OwnerBlock&) = delete;
  OwnerBlock& operator=(const OwnerBlock&) = delete;
  virtual ~OwnerBlock() = default;
  // Changed only atomically (owner.cc).
  long owners = 1;
};

template <class T>
struct OwnedBox final : OwnerBlock {
  template <class... Args>
  explicit OwnedBox(Args&&... args) : value(std::forward<Args>(args)...) {}
  T value;
};

}  // namespace detail

class Owner {
 public:
  // Owns nothing.
  Owner() = default;
  Owner(std::nullptr_t) {}  // NOLINT: implicit, like a null smart pointer

  Owner(const Owner& other) noexcept : block_(other.block_) {
    if (block_ != nullptr) Retain(block_);
  }
  Owner(Owner&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  Owner& operator=(Owner other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~Owner() {
    if (block_ != nullptr) Release(block_);
  }

  // A new `T` made from `args`, owned by the result; `made` is set to it so
  // that the caller can fill it before the owner is shared.
  template <class T, class... Args>
  static Owner Make(T*& made, Args&&... args) {
    auto* box = new detail::OwnedBox<T>(std::forward<Args>(args)...);
    made = &box->value;
    return Owner(box);
  }

  // Keeps `pointer` (a pointer that owns its object, such as a
  // `std::shared_ptr`) until the last copy of the result goes.
  template <class P>
  static Owner Hold(P pointer) {
    detail::OwnerBlock* box = new detail::OwnedBox<P>(std::move(pointer));
    return Owner(box);
  }

  bool HoldsNothing() const { return block_ == nullptr; }
  explicit operator bool() const { return block_ != nullptr; }

 private:
  explicit Owner(detail::OwnerBlock* block) : block_(block) {}
  static void Retain(detail::OwnerBlock* block) noexcept;
  // Destroys the block when this was its last owner.
  static void Release(detail::OwnerBlock* block) noexcept;

  // Shared with the other copies; the last to release it destroys it.
  detail::OwnerBlock* block_ = nullptr;
};

}  // namespace tev::reflect
#pragma GCC visibility pop
