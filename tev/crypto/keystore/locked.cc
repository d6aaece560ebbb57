#include "tev/crypto/keystore/locked.h"

#include <sodium.h>

#include "tev/utils/wipe.h"

namespace tev::keystore {

Error SodiumReady() {
  // sodium_init is itself safe to call from several threads; the static
  // makes it run once and keeps its answer.
  static const int status = sodium_init();
  if (status < 0) return errors::New("libsodium cannot be initialised");
  return {};
}

void* AllocateLocked(std::size_t size) noexcept {
  if (SodiumReady()) return nullptr;
  return sodium_malloc(size == 0 ? 1 : size);
}

void ReleaseLocked(void* block) noexcept {
  // sodium_free wipes the block before it unmaps it.
  if (block != nullptr) sodium_free(block);
}

Result<SecretBuffer> SecretBuffer::New(std::size_t capacity) {
  SecretBuffer buffer;
  buffer.data_ = static_cast<unsigned char*>(AllocateLocked(capacity));
  if (buffer.data_ == nullptr) return std::unexpected(Error(ErrNoLockedMemory));
  buffer.capacity_ = capacity;
  utils::WipeBytes(buffer.data_, capacity == 0 ? 1 : capacity);
  return buffer;
}

void SecretBuffer::Resize(std::size_t size) noexcept {
  if (size > capacity_) size = capacity_;
  if (size < size_) utils::WipeBytes(data_ + size, size_ - size);
  size_ = size;
}

}  // namespace tev::keystore
