// SPDX-License-Identifier: MIT
// What reading costs per input byte: for each list shape whose elements are
// not fixed-width, the bytes allocated while a long list of the smallest
// elements is read, against the bound the reader keeps (sizeof(element)
// over the fewest bytes an element writes). Its own binary: it replaces the
// global allocation functions to count what they hand out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/reflect/any.h"
#include "tev/reflect/field.h"
#include "tev/utils/wrappers/packer.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocated{0};

void* Allocate(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) {
    allocated.fetch_add(size, std::memory_order_relaxed);
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  if (counting.load(std::memory_order_relaxed)) {
    allocated.fetch_add(size, std::memory_order_relaxed);
  }
  const auto a = static_cast<std::size_t>(align);
  void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace tev::reflectcodec {
namespace memtest {

// The smallest value of any kind: its type ID and one byte.
struct Tag {
  std::uint8_t V = 0;
  static constexpr std::string_view kTypeName = "memtest.Tag";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::FieldOf<&Tag::V>("V", R"(serialize:"true")"));
  }
};
[[maybe_unused]] const reflect::Type& kTagType = reflect::TypeOf<Tag>();

}  // namespace memtest

namespace {

using Bytes = std::vector<std::uint8_t>;

// A list of `n` elements, each written as `element`.
Bytes ListOf(std::size_t n, const Bytes& element) {
  wrappers::Packer p;
  p.MaxSize = 1 << 30;
  p.PackInt(static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) p.PackFixedBytes(element);
  return p.Bytes;
}

// The bytes allocated while `in` is read as a `T`, which must succeed.
template <class T>
std::size_t Cost(const Bytes& in) {
  const std::shared_ptr<linearcodec::LinearCodec> codec = linearcodec::NewDefault();
  EXPECT_FALSE(codec->RegisterType(reflect::Any::Null<memtest::Tag>()));
  // Read once first, so that the codec's caches are not counted.
  {
    T warm{};
    wrappers::Unpacker u;
    u.Bytes = in;
    EXPECT_FALSE(codec->UnmarshalFrom(u, &warm));
  }
  T value{};
  wrappers::Unpacker u;
  u.Bytes = in;
  allocated.store(0, std::memory_order_relaxed);
  counting.store(true, std::memory_order_relaxed);
  const Error err = codec->UnmarshalFrom(u, &value);
  counting.store(false, std::memory_order_relaxed);
  EXPECT_FALSE(err) << err;
  EXPECT_EQ(u.Remaining(), 0U);
  return allocated.load(std::memory_order_relaxed);
}

struct Shape {
  const char* name;
  std::size_t (*cost)(const Bytes&);
  Bytes element;
  // The list's bound per input byte: sizeof(element) over the fewest bytes
  // an element writes, plus what one element holds besides (a value of any
  // kind owns its held value) over the same bytes.
  double bound;
};

TEST(ReadMemoryTest, ListsTakeNoMoreThanTheirElementsPerInputByte) {
  constexpr std::size_t kCount = 4096;
  // A value of any kind owns a shared block (a control block and the value),
  // at most 32 bytes for a `Tag`.
  const Shape shapes[] = {
      {"texts", &Cost<std::vector<std::string>>, {0, 0}, 32.0 / 2},
      {"lists", &Cost<std::vector<std::vector<std::uint8_t>>>, {0, 0, 0, 0}, 24.0 / 4},
      {"lists of numbers", &Cost<std::vector<std::vector<std::uint32_t>>>, {0, 0, 0, 0}, 24.0 / 4},
      {"values of any kind",
       &Cost<std::vector<reflect::Any>>,
       {0, 0, 0, 0, 7},
       (sizeof(reflect::Any) + 32.0) / 5},
      {"fixed texts", &Cost<std::vector<std::array<std::string, 2>>>, {0, 0, 0, 0}, 64.0 / 4},
  };
  for (const Shape& shape : shapes) {
    const Bytes in = ListOf(kCount, shape.element);
    const std::size_t cost = shape.cost(in);
    const double per_byte = static_cast<double>(cost) / static_cast<double>(in.size());
    std::printf("%-20s %zu bytes in, %zu allocated, %.1fx\n", shape.name, in.size(), cost,
                per_byte);
    EXPECT_LE(per_byte, shape.bound) << shape.name << ": " << cost << " bytes for " << in.size();
  }
}

}  // namespace
}  // namespace tev::reflectcodec
