// SPDX-License-Identifier: MIT
// Locked memory for secrets: buffers and objects in pages that are locked in
// RAM (never written to swap), guarded by inaccessible pages on both sides,
// excluded from core dumps where the system allows it, and wiped when
// released. Backed by libsodium's guarded allocation.
//
// `SecretBuffer` is a byte buffer of a fixed capacity for passphrases, key
// files and decrypted secrets; `Locked<T>` holds one object (a private key)
// in such memory. Both are move-only; making one fails with `ErrNoLockedMemory`
// when the pages cannot be had (or libsodium cannot start). Nothing here
// prints its contents. Each object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <new>
#include <span>
#include <string_view>
#include <utility>

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::keystore {

inline constinit const errors::Sentinel ErrNoLockedMemory{"cannot allocate locked memory"};

// Starts libsodium once per process (any thread, any number of times).
[[nodiscard]] Error SodiumReady();

// Guarded, locked pages for `size` bytes; null when they cannot be had.
void* AllocateLocked(std::size_t size) noexcept;
// Wipes and releases what `AllocateLocked` gave; null is allowed.
void ReleaseLocked(void* block) noexcept;

class SecretBuffer {
 public:
  // An empty buffer without capacity.
  SecretBuffer() = default;
  static Result<SecretBuffer> New(std::size_t capacity);
  SecretBuffer(SecretBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  SecretBuffer& operator=(SecretBuffer&& other) noexcept {
    if (this != &other) {
      ReleaseLocked(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~SecretBuffer() { ReleaseLocked(data_); }

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return size_; }
  // Sets the size (at most the capacity); bytes beyond it are wiped.
  void Resize(std::size_t size) noexcept;
  // The bytes up to the capacity, for writing into.
  std::span<unsigned char> storage() { return {data_, capacity_}; }
  std::span<const unsigned char> bytes() const { return {data_, size_}; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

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

}  // namespace tev::keystore
#pragma GCC visibility pop
