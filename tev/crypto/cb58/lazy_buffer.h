// Test helper: a 2 GiB read-only buffer of zeros that the kernel maps lazily,
// so that size limits near 2^31 bytes can be tested without using memory
// (as long as nothing reads it).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace tev::testing {

class LazyBuffer {
 public:
  static constexpr std::size_t kSize = std::size_t{1} << 31;
  LazyBuffer() {
    void* p = mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) data_ = static_cast<const std::uint8_t*>(p);
  }
  ~LazyBuffer() {
    if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), kSize);
  }
  LazyBuffer(const LazyBuffer&) = delete;
  LazyBuffer& operator=(const LazyBuffer&) = delete;

  bool ok() const { return data_ != nullptr; }
  std::span<const std::uint8_t> first(std::size_t n) const { return {data_, n}; }

 private:
  const std::uint8_t* data_ = nullptr;
};

}  // namespace tev::testing
