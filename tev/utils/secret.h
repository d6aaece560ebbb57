// SPDX-License-Identifier: MIT
// The one container of secret bytes and text of the library, the tool and
// the Python module, and the locked memory it and `Locked<T>` live in.
//
// `Secret<T>` is a move-only array of trivially copyable values (bytes,
// characters, the limbs of a number being converted) that wipes every block
// it releases: when it grows, when it dies, and the values `Resize` drops.
// Its memory is of one of two kinds, chosen when it is made:
// - locked (`Secret::New(capacity)`): pages locked in RAM (never written to
//   swap), guarded by inaccessible pages on both sides and excluded from
//   core dumps where the system allows it (libsodium's guarded allocation).
//   This is the kind for key material: passphrases, key files, derived and
//   decrypted keys, frames that carry a key. It holds at most the capacity
//   it was made with: one writes into `storage()` and sets the size with
//   `Resize`; growing it past its capacity is a programming error that stops
//   the program.
// - the heap (the constructors): for the temporaries of conversions whose
//   size the input chooses (a base58 text of any length), which may hold a
//   secret but must not be bounded by the limit on locked memory. It grows
//   as a vector does.
// `SecretBuffer` is the byte form. `Locked<T>` holds one object (a private
// key) in locked memory. Making locked memory fails with `ErrNoLockedMemory`
// when the pages cannot be had (or libsodium cannot start). Nothing here
// prints its contents. Each object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::utils {

// The wipe of wipe.h, declared here so that this header stays light.
void WipeBytes(void* data, std::size_t size) noexcept;

inline constinit const errors::Sentinel ErrNoLockedMemory{"cannot allocate locked memory"};

// Starts libsodium once per process (any thread, any number of times).
[[nodiscard]] Error SodiumReady();

// Guarded, locked pages for `size` bytes; null when they cannot be had.
void* AllocateLocked(std::size_t size) noexcept;
// Wipes and releases what `AllocateLocked` gave; null is allowed.
void ReleaseLocked(void* block) noexcept;

// Stops the program: a locked `Secret` was asked to grow past its capacity.
[[noreturn]] void LockedCapacityExceeded() noexcept;

template <class T>
class Secret {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  // An empty heap array.
  Secret() = default;
  // A heap array of `size` zero values.
  explicit Secret(std::size_t size) { resize(size); }
  // An empty locked array with room for `capacity` values.
  static Result<Secret> New(std::size_t capacity) {
    Secret out;
    out.locked_ = true;
    if (capacity > static_cast<std::size_t>(-1) / sizeof(T)) {
      return std::unexpected(Error(ErrNoLockedMemory));
    }
    const std::size_t bytes = capacity == 0 ? 1 : capacity * sizeof(T);
    out.data_ = static_cast<T*>(AllocateLocked(bytes));
    if (out.data_ == nullptr) return std::unexpected(Error(ErrNoLockedMemory));
    WipeBytes(out.data_, bytes);
    out.capacity_ = capacity;
    return out;
  }

  Secret(Secret&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        locked_(std::exchange(other.locked_, false)) {}
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
      locked_ = std::exchange(other.locked_, false);
    }
    return *this;
  }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { Release(); }

  // The same values, as a vector compares (not in constant time: for
  // tests and conversions, never to check a secret).
  friend bool operator==(const Secret& a, const Secret& b) {
    return a.size_ == b.size_ &&
           (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_ * sizeof(T)) == 0);
  }

  bool locked() const { return locked_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  // The values up to the capacity, for writing into.
  std::span<T> storage() { return {data_, capacity_}; }
  std::span<const T> bytes() const { return {data_, size_}; }
  // The values as text (one-byte values only).
  std::string_view view() const {
    static_assert(sizeof(T) == 1);
    return {reinterpret_cast<const char*>(data_), size_};
  }

  // Sets the size, at most the capacity, keeping what was written into
  // `storage()`; values beyond it are wiped.
  void Resize(std::size_t size) noexcept {
    if (size > capacity_) size = capacity_;
    if (size < size_) WipeBytes(data_ + size, (size_ - size) * sizeof(T));
    size_ = size;
  }

  // Vector-like growth (a locked array only within its capacity). New
  // values are zero.
  void reserve(std::size_t capacity) {
    if (capacity > capacity_) Reallocate(capacity);
  }
  void resize(std::size_t size) {
    reserve(size);
    if (size > size_) {
      std::memset(static_cast<void*>(data_ + size_), 0, (size - size_) * sizeof(T));
    } else if (size < size_) {
      WipeBytes(data_ + size, (size_ - size) * sizeof(T));
    }
    size_ = size;
  }
  void push_back(const T& value) {
    if (size_ == capacity_) reserve(capacity_ < 8 ? 16 : 2 * capacity_);
    data_[size_++] = value;
  }
  void pop_back() noexcept { Resize(size_ - 1); }
  void clear() noexcept { Resize(0); }
  // Appends `values` (which must not lie in this array).
  void Append(std::span<const T> values) {
    if (values.empty()) return;
    const std::size_t size = size_ + values.size();
    if (size > capacity_) reserve(size > 2 * capacity_ ? size : 2 * capacity_);
    std::memcpy(static_cast<void*>(data_ + size_), values.data(), values.size_bytes());
    size_ += values.size();
  }
  // Removes [first, last), moving what follows down; returns `first`.
  T* erase(T* first, T* last) noexcept {
    const std::size_t gone = static_cast<std::size_t>(last - first);
    if (gone == 0) return first;
    std::memmove(static_cast<void*>(first), last,
                 static_cast<std::size_t>(end() - last) * sizeof(T));
    Resize(size_ - gone);
    return first;
  }

 private:
  // A heap block of `capacity` values holding these; the old one wiped.
  void Reallocate(std::size_t capacity) {
    if (locked_) LockedCapacityExceeded();
    if (capacity > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    T* block = static_cast<T*>(::operator new(capacity * sizeof(T)));
    if (size_ > 0) std::memcpy(static_cast<void*>(block), data_, size_ * sizeof(T));
    std::memset(static_cast<void*>(block + size_), 0, (capacity - size_) * sizeof(T));
    const std::size_t size = size_;
    Release();
    data_ = block;
    size_ = size;
    capacity_ = capacity;
  }
  void Release() noexcept {
    if (data_ == nullptr) return;
    if (locked_) {
      ReleaseLocked(data_);  // wiped on release
    } else {
      WipeBytes(data_, capacity_ * sizeof(T));
      ::operator delete(data_, capacity_ * sizeof(T));
    }
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool locked_ = false;
};

using SecretBuffer = Secret<unsigned char>;

template <class T>
class Locked {
 public:
  // A value-initialised T in locked memory.
  static Result<Locked> New() {
    void* block = AllocateLocked(sizeof(T));
    if (block == nullptr) return std::unexpected(Error(ErrNoLockedMemory));
    return Locked(new (block) T());
  }
  Locked(Locked&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Locked& operator=(Locked&& other) noexcept {
    if (this != &other) {
      Reset();
      value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
  }
  ~Locked() { Reset(); }

  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  explicit Locked(T* value) : value_(value) {}
  void Reset() noexcept {
    if (value_ == nullptr) return;
    value_->~T();
    ReleaseLocked(value_);
    value_ = nullptr;
  }
  T* value_ = nullptr;
};

}  // namespace tev::utils
#pragma GCC visibility pop
