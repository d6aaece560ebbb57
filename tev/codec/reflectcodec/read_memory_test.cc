// SPDX-License-Identifier: MIT
// What reading costs per input byte: for every shape the reader builds from
// input, the most heap bytes live at once while a long value of the smallest
// elements of that shape is read, against the shape's own figure (what one
// element holds over the fewest bytes it writes) and against the bound the
// whole reading side keeps (kReadBytesPerInputByte x input + kReadSlackBytes).
// Reads that fail after a count has promised more than the input holds are
// measured too: what was set aside for the promise must stay within the
// bound. Its own binary: it replaces the global allocation functions to
// follow every block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/reflectcodec/generic_codec.h"
#include "tev/crypto/hashing/keyed_hash.h"
#include "tev/reflect/any.h"
#include "tev/reflect/field.h"
#include "tev/utils/wrappers/packer.h"

namespace {

// Every block carries its size in front of it, so that freeing it takes its
// bytes off the live count: `peak` is the most live at once since `live` was
// last set to zero.
constexpr std::size_t kHeader = alignof(std::max_align_t);
std::atomic<bool> counting{false};
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};

void Took(std::size_t size) {
  if (!counting.load(std::memory_order_relaxed)) return;
  const std::int64_t now =
      live.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed) +
      static_cast<std::int64_t>(size);
  std::int64_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void Gave(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) {
    live.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
  }
}

void* Allocate(std::size_t size, std::size_t align) {
  const std::size_t front = std::max(kHeader, align);
  void* base = std::aligned_alloc(front, (front + size + front - 1) / front * front);
  if (base == nullptr) throw std::bad_alloc();
  auto* p = static_cast<unsigned char*>(base) + front;
  std::memcpy(p - sizeof size, &size, sizeof size);
  Took(size);
  return p;
}

void Free(void* p, std::size_t align) noexcept {
  if (p == nullptr) return;
  auto* at = static_cast<unsigned char*>(p);
  std::size_t size = 0;
  std::memcpy(&size, at - sizeof size, sizeof size);
  Gave(size);
  std::free(at - std::max(kHeader, align));
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size, kHeader); }
void* operator new[](std::size_t size) { return Allocate(size, kHeader); }
void* operator new(std::size_t size, std::align_val_t align) {
  return Allocate(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return Allocate(size, static_cast<std::size_t>(align));
}
void operator delete(void* p) noexcept { Free(p, kHeader); }
void operator delete[](void* p) noexcept { Free(p, kHeader); }
void operator delete(void* p, std::size_t) noexcept { Free(p, kHeader); }
void operator delete[](void* p, std::size_t) noexcept { Free(p, kHeader); }
void operator delete(void* p, std::align_val_t align) noexcept {
  Free(p, static_cast<std::size_t>(align));
}
void operator delete[](void* p, std::align_val_t align) noexcept {
  Free(p, static_cast<std::size_t>(align));
}
void operator delete(void* p, std::size_t, std::align_val_t align) noexcept {
  Free(p, static_cast<std::size_t>(align));
}
void operator delete[](void* p, std::size_t, std::align_val_t align) noexcept {
  Free(p, static_cast<std::size_t>(align));
}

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

// Records whose fewest bytes are a text's length, a list's count.
struct Named {
  std::string S;
  static constexpr std::string_view kTypeName = "memtest.Named";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::FieldOf<&Named::S>("S", R"(serialize:"true")"));
  }
};
[[maybe_unused]] const reflect::Type& kNamedType = reflect::TypeOf<Named>();

struct Bag {
  std::vector<std::uint8_t> B;
  static constexpr std::string_view kTypeName = "memtest.Bag";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::FieldOf<&Bag::B>("B", R"(serialize:"true")"));
  }
};
[[maybe_unused]] const reflect::Type& kBagType = reflect::TypeOf<Bag>();

// A text and a map of one-byte entries: a record that sets aside memory for
// its text and whose map then makes the most of each byte.
struct Ledger {
  std::string S;
  std::map<std::uint8_t, std::array<std::uint8_t, 0>> M;
  static constexpr std::string_view kTypeName = "memtest.Ledger";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::FieldOf<&Ledger::S>("S", R"(serialize:"true")"),
                           reflect::FieldOf<&Ledger::M>("M", R"(serialize:"true")"));
  }
};
[[maybe_unused]] const reflect::Type& kLedgerType = reflect::TypeOf<Ledger>();

// Records nested as deep as reading allows: read again on a thread of its
// own once they pass the caller's stack.
struct Node {
  std::vector<Node> Kids;
  static constexpr std::string_view kTypeName = "memtest.Node";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::FieldOf<&Node::Kids>("Kids", R"(serialize:"true")"));
  }
};
[[maybe_unused]] const reflect::Type& kNodeType = reflect::TypeOf<Node>();

}  // namespace memtest

namespace {

using Bytes = std::vector<std::uint8_t>;
using Empty = std::array<std::uint8_t, 0>;

// `n` times `element`.
Bytes Repeat(std::size_t n, const Bytes& element) {
  Bytes out;
  out.reserve(n * element.size());
  for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), element.begin(), element.end());
  return out;
}

// A count and then `n` elements, each written as `element`.
Bytes ListOf(std::size_t n, const Bytes& element) {
  wrappers::Packer p;
  p.MaxSize = 1 << 30;
  p.PackInt(static_cast<std::uint32_t>(n));
  p.PackFixedBytes(Repeat(n, element));
  return p.Bytes;
}

// A count and then `n` map entries, keys 0, 1, ... of `key_width` bytes,
// each followed by `value`.
Bytes MapOf(std::size_t n, std::size_t key_width, const Bytes& value) {
  wrappers::Packer p;
  p.MaxSize = 1 << 30;
  p.PackInt(static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    if (key_width == 1) p.PackByte(static_cast<std::uint8_t>(i));
    if (key_width == 2) p.PackShort(static_cast<std::uint16_t>(i));
    p.PackFixedBytes(value);
  }
  return p.Bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Count(std::size_t n) { return ListOf(n, {}); }

// The most heap bytes live at once while `in` is read as a `T`, which must
// fail or, as `fails` says, succeed with a value that writes `in` back.
template <class T>
std::int64_t Cost(const Bytes& in, bool fails) {
  const std::shared_ptr<linearcodec::LinearCodec> codec = linearcodec::NewDefault();
  EXPECT_FALSE(codec->RegisterType(reflect::Any::Null<memtest::Tag>()));
  // Read once first, so that the codec's caches are not counted.
  {
    T warm{};
    wrappers::Unpacker u;
    u.Bytes = in;
    (void)codec->UnmarshalFrom(u, &warm);
  }
  std::int64_t most = 0;
  {
    T value{};
    wrappers::Unpacker u;
    u.Bytes = in;
    live.store(0, std::memory_order_relaxed);
    peak.store(0, std::memory_order_relaxed);
    counting.store(true, std::memory_order_relaxed);
    const Error err = codec->UnmarshalFrom(u, &value);
    counting.store(false, std::memory_order_relaxed);
    most = peak.load(std::memory_order_relaxed);
    if (fails) {
      EXPECT_TRUE(err);
    } else {
      EXPECT_FALSE(err) << err;
      EXPECT_EQ(u.Remaining(), 0U);
      // All of it was read: it writes the same bytes back.
      wrappers::Packer p;
      p.MaxSize = 1 << 30;
      EXPECT_FALSE(codec->MarshalInto(&value, p));
      EXPECT_EQ(p.Bytes, in);
    }
  }
  return most;
}

struct Shape {
  const char* name;
  std::int64_t (*cost)(const Bytes&, bool);
  Bytes in;
  bool fails;
  // The shape's own bound per input byte (plus the read's fixed slack):
  // what one element holds (its place in the list, a map's node, a value of
  // any kind's shared block) over the fewest bytes it writes; for a failed
  // read, the room made for what its counts promised and what was read
  // besides.
  double bound;
};

TEST(ReadMemoryTest, EveryShapeStaysWithinTheReadBound) {
  constexpr std::size_t kCount = 4096;
  const Bytes tag{0, 0, 0, 0, 7};
  const Bytes text16 = Join({{0, 16}, Bytes(16, 'a')});
  const Shape shapes[] = {
      // Lists whose elements' width varies: room for all at once, each in
      // sizeof(element) per its fewest bytes.
      {"texts", &Cost<std::vector<std::string>>, ListOf(kCount, {0, 0}), false, 32.0 / 2},
      {"byte strings", &Cost<std::vector<std::vector<std::uint8_t>>>, ListOf(kCount, {0, 0, 0, 0}),
       false, 24.0 / 4},
      {"lists of numbers", &Cost<std::vector<std::vector<std::uint32_t>>>,
       ListOf(kCount, {0, 0, 0, 0}), false, 24.0 / 4},
      {"lists of lists of texts", &Cost<std::vector<std::vector<std::vector<std::string>>>>,
       ListOf(kCount, {0, 0, 0, 0}), false, 24.0 / 4},
      {"fixed arrays of texts", &Cost<std::vector<std::array<std::string, 2>>>,
       ListOf(kCount, {0, 0, 0, 0}), false, 64.0 / 4},
      // A value of any kind's place (32 bytes) and the shared block it owns
      // (at most 32 for a `Tag`) per type ID and byte.
      {"values of any kind", &Cost<std::vector<reflect::Any>>, ListOf(kCount, tag), false,
       (sizeof(reflect::Any) + 32.0) / 5},
      {"records of a text", &Cost<std::vector<memtest::Named>>, ListOf(kCount, {0, 0}), false,
       32.0 / 2},
      {"records of a list", &Cost<std::vector<memtest::Bag>>, ListOf(kCount, {0, 0, 0, 0}), false,
       24.0 / 4},
      {"records of a byte", &Cost<std::vector<memtest::Tag>>, ListOf(kCount, {7}), false, 1.0},
      // Fixed-width elements, bytes and texts: their own bytes, once.
      {"numbers", &Cost<std::vector<std::uint16_t>>, ListOf(kCount, {0, 1}), false, 1.0},
      {"fixed byte arrays", &Cost<std::vector<std::array<std::uint8_t, 3>>>,
       ListOf(kCount, {1, 2, 3}), false, 1.0},
      {"a byte string", &Cost<std::vector<std::uint8_t>>, ListOf(kCount, {9}), false, 1.0},
      {"a text", &Cost<std::string>, Join({{0x10, 0}, Bytes(kCount, 'a')}), false, 1.0},
      // Ordered maps: a node of 32 bytes of links and the entry (rounded to
      // 8) for each entry's fewest bytes. One-byte keys allow 256 entries.
      {"map of 3-byte entries", &Cost<std::map<std::uint16_t, std::uint8_t>>,
       MapOf(kCount, 2, {0}), false, 40.0 / 3},
      {"map of 2-byte entries", &Cost<std::map<std::uint16_t, Empty>>, MapOf(kCount, 2, {}), false,
       40.0 / 2},
      {"map of 1-byte entries", &Cost<std::map<std::uint8_t, Empty>>, MapOf(256, 1, {}), false,
       40.0 / 1},
      {"lists of maps of 1-byte entries", &Cost<std::vector<std::map<std::uint8_t, Empty>>>,
       Join({Count(16), [] {
               Bytes all;
               for (int i = 0; i < 16; ++i) {
                 const Bytes one = MapOf(256, 1, {});
                 all.insert(all.end(), one.begin(), one.end());
               }
               return all;
             }()}),
       false, 40.0},
      // Hash maps: a node (a link, the entry, its hash) and a bucket per
      // entry.
      {"hash map of 3-byte entries",
       &Cost<std::unordered_map<std::uint16_t, std::uint8_t, hashing::KeyedHasher<std::uint16_t>>>,
       MapOf(kCount, 2, {0}), false, (24.0 + 8.0) / 3},
      {"records 1000 deep", &Cost<memtest::Node>, Join({Repeat(999, Count(1)), Count(0)}), false,
       24.0 / 4},
      // Counts that promise more than the input holds: the read fails, and
      // what was set aside for the promise stays within the bound. Each
      // level's count claims all the bytes left.
      {"promised lists of lists of texts", &Cost<std::vector<std::vector<std::vector<std::string>>>>,
       Join({Count(2 * kCount), Count(2 * kCount), Count(4 * kCount - 8), Bytes(8 * kCount, 0)}),
       true, 24.0 / 4},
      {"promised records of a text", &Cost<std::vector<memtest::Named>>,
       Join({Count(std::size_t{18} * 256), Repeat(256, text16)}), true, 32.0 / 2 + 31.0 / 18},
      {"promised records of a text and a map", &Cost<std::vector<memtest::Ledger>>,
       Join({Count(std::size_t{262} * 16 / 6), Repeat(16, Join({{0, 0}, MapOf(256, 1, {})}))}), true,
       80.0 / 6 + 40.0},
  };
  for (const Shape& shape : shapes) {
    const std::int64_t cost = shape.cost(shape.in, shape.fails);
    const auto in = static_cast<std::int64_t>(shape.in.size());
    const double per_byte = static_cast<double>(cost) / static_cast<double>(in);
    std::printf("%-40s %7lld bytes in %8lld peak %5.1fx (its bound %.1fx)\n", shape.name,
                static_cast<long long>(in), static_cast<long long>(cost), per_byte, shape.bound);
    EXPECT_LE(static_cast<double>(cost), shape.bound * static_cast<double>(in) + kReadSlackBytes)
        << shape.name << ": " << cost << " bytes for " << in;
    EXPECT_LE(cost, kReadBytesPerInputByte * in + kReadSlackBytes)
        << shape.name << ": " << cost << " bytes for " << in;
  }
}

}  // namespace
}  // namespace tev::reflectcodec
