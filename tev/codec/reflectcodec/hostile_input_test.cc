// The reader and the writer against values made to hurt them: keys chosen
// to crowd a hash map's buckets, and nesting as deep as the bound allows, on
// the main thread and on a small thread stack.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tev/codec/errors.h"
#include "tev/codec/reflectcodec/generic_codec.h"
#include "tev/crypto/hashing/keyed_hash.h"
#include "tev/reflect/any.h"
#include "tev/reflect/field.h"

namespace tev::reflectcodec {
namespace stack_test {

// A record that holds a list of its own kind: each level of nesting is a
// list of one.
struct Node {
  std::vector<Node> Kids;
  static constexpr std::string_view kTypeName = "demo.Node";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::FieldOf<&Node::Kids>("Kids", R"(serialize:"true")"));
  }
};
[[maybe_unused]] const reflect::Type& kNodeType = reflect::TypeOf<Node>();

}  // namespace stack_test

namespace {

using Bytes = std::vector<std::uint8_t>;

// A codec for values without a prefix (none of these holds a value of any
// kind).
class NoPrefixes final : public TypeCodec {
 public:
  Error PackPrefix(wrappers::Packer&, const reflect::Type&) const override {
    return errors::New("no prefixes");
  }
  std::int64_t PrefixSize(const reflect::Type&) const override { return 4; }
  Result<reflect::Any> UnpackPrefix(wrappers::Unpacker&) const override {
    return std::unexpected(errors::New("no prefixes"));
  }
};

class HostileInputTest : public ::testing::Test {
 protected:
  NoPrefixes typer;
  std::unique_ptr<genericCodec> codec = New(typer, {"serialize"});

  template <class T>
  Error Read(const Bytes& in, T& value) {
    wrappers::Unpacker u;
    u.Bytes = in;
    if (Error err = codec->UnmarshalFrom(u, &value)) return err;
    if (u.Remaining() != 0) return errors::New("bytes left over");
    return {};
  }
};

void PutBigEndian(Bytes& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A map of `keys` (ascending) to one-byte values.
Bytes MapOf(const std::vector<std::uint64_t>& keys) {
  Bytes out;
  PutBigEndian(out, keys.size(), 4);
  for (const std::uint64_t k : keys) {
    PutBigEndian(out, k, 8);
    out.push_back(1);
  }
  return out;
}

// The bucket count of a map of integers that has room for `n` entries, as
// the reader makes it before reading them: the standard hash gives an
// integer its own value, so every multiple of that count goes to bucket 0.
std::size_t FinalBucketCount(std::size_t n) {
  std::unordered_map<std::uint64_t, std::uint8_t> m;
  m.reserve(n);
  return m.bucket_count();
}

// Keys that all share a bucket of the host's own map would make reading
// quadratic: they are refused once the walks grow beyond a few steps per
// entry, while the same number of ordinary keys reads, and a map with the
// keyed hasher reads the crafted keys as easily as any.
TEST_F(HostileInputTest, KeysThatCrowdAHashMapAreRefused) {
  constexpr std::size_t kEntries = 4000;
  const std::size_t buckets = FinalBucketCount(kEntries);
  std::vector<std::uint64_t> crowded;
  std::vector<std::uint64_t> ordinary;
  for (std::uint64_t i = 1; i <= kEntries; ++i) {
    crowded.push_back(i * buckets);
    ordinary.push_back(i);
  }

  std::unordered_map<std::uint64_t, std::uint8_t> plain;
  EXPECT_FALSE(Read(MapOf(ordinary), plain));
  EXPECT_EQ(plain.size(), kEntries);

  const Error err = Read(MapOf(crowded), plain);
  EXPECT_TRUE(errors::Is(err, errCrowdedMapKeys)) << err;
  EXPECT_EQ(err.Text(), "map keys crowd the map's hash buckets: map[uint64]uint8");

  std::unordered_map<std::uint64_t, std::uint8_t, hashing::KeyedHasher<std::uint64_t>> keyed;
  EXPECT_FALSE(Read(MapOf(crowded), keyed));
  EXPECT_EQ(keyed.size(), kEntries);
  EXPECT_EQ(keyed.at(7 * buckets), 1);
}

using stack_test::Node;

// Runs `f` on a thread whose stack is `size` bytes (the thread's own data
// included), with an inaccessible page below it, and returns how many bytes
// of it were ever written (the stack's deepest point). ThreadSanitizer does
// not start threads on a stack the caller provides: there the thread gets
// a stack of `size` bytes from the thread library and the answer is
// `kNotMeasured`. 0 when no thread started.
constexpr std::size_t kNotMeasured = ~std::size_t{0};
#if defined(__SANITIZE_THREAD__)
constexpr bool kOwnStacks = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kOwnStacks = false;
#else
constexpr bool kOwnStacks = true;
#endif
#else
constexpr bool kOwnStacks = true;
#endif

std::size_t OnSmallStack(std::size_t size, const std::function<void()>& f) {
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  void* const arg = const_cast<std::function<void()>*>(&f);
  pthread_t thread;
  pthread_attr_t attr;
  if (!kOwnStacks) {
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size);
    const bool started = pthread_create(&thread, &attr, run, arg) == 0;
    if (started) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return started ? kNotMeasured : 0;
  }
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mapped =
      mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return 0;
  auto* base = static_cast<std::uint8_t*>(mapped);
  mprotect(base, page, PROT_NONE);
  std::uint8_t* stack = base + page;
  constexpr std::uint8_t kPaint = 0xA5;
  std::memset(stack, kPaint, size);
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, size);
  std::size_t used = 0;
  if (pthread_create(&thread, &attr, run, arg) == 0) {
    pthread_join(thread, nullptr);
    const std::uint8_t* low =
        std::find_if(stack, stack + size, [](std::uint8_t b) { return b != kPaint; });
    used = static_cast<std::size_t>(stack + size - low);
  }
  pthread_attr_destroy(&attr);
  munmap(mapped, size + page);
  return used;
}

// A node nested `levels` deep, as bytes: a count of one per level, then an
// empty list.
Bytes NestedBytes(int levels) {
  Bytes out;
  for (int i = 1; i < levels; ++i) PutBigEndian(out, 1, 4);
  PutBigEndian(out, 0, 4);
  return out;
}

// The nesting bound is exact: 1000 records deep read and write, 1001 are
// refused, the first time a kind is read (through the general walk) and
// every time after (the top record through its cached layout).
TEST_F(HostileInputTest, NestingBoundIsExact) {
  const Bytes deepest = NestedBytes(1000);
  const Bytes deeper = NestedBytes(1001);
  for (const char* pass : {"first", "cached"}) {
    SCOPED_TRACE(pass);
    Node node;
    ASSERT_FALSE(Read(deepest, node));
    wrappers::Packer p;
    p.MaxSize = 1 << 20;
    ASSERT_FALSE(codec->MarshalInto(&node, p));
    EXPECT_EQ(Bytes(p.Bytes.begin(), p.Bytes.begin() + p.Offset), deepest);

    Node refused;
    const Error err = Read(deeper, refused);
    EXPECT_TRUE(errors::Is(err, errMaxDepthExceeded)) << err;
    EXPECT_EQ(err.Text(), "max nesting depth exceeded: deeper than 1000");
    Node one_more;
    one_more.Kids.push_back(std::move(node));
    wrappers::Packer q;
    q.MaxSize = 1 << 20;
    EXPECT_TRUE(errors::Is(codec->MarshalInto(&one_more, q), errMaxDepthExceeded));
  }
}

// The deepest value the nesting bound allows, 1000 records, reads and writes
// on a thread of 256 KiB (sanitizers' larger frames included); one level more
// is refused, with the bound's error.
TEST_F(HostileInputTest, DeepestValueFitsASmallThreadStack) {
  constexpr std::size_t kStack = std::size_t{256} * 1024;
  const Bytes deepest = NestedBytes(1000);
  const Bytes deeper = NestedBytes(1001);
  Error read_err;
  Error deeper_err;
  Error write_err;
  Error deeper_write_err;
  Bytes written;
  // The values live outside the thread: their destructors recurse as deep as
  // they nest, which is the host's record's own affair.
  Node node;
  Node one_more;
  Node refused;
  const std::size_t used = OnSmallStack(kStack, [&] {
    read_err = Read(deepest, node);
    wrappers::Packer p;
    p.MaxSize = 1 << 20;
    write_err = codec->MarshalInto(&node, p);
    written.assign(p.Bytes.begin(), p.Bytes.begin() + p.Offset);
    one_more.Kids.push_back(std::move(node));
    wrappers::Packer q;
    q.MaxSize = 1 << 20;
    deeper_write_err = codec->MarshalInto(&one_more, q);
    deeper_err = Read(deeper, refused);
  });
  ASSERT_GT(used, 0u) << "no thread";
  if (used != kNotMeasured) {
    EXPECT_LT(used, kStack);
    RecordProperty("stack_bytes_used", static_cast<int>(used));
    std::printf("stack used by 1000 levels: %zu of %zu bytes\n", used, kStack);
  }
  EXPECT_FALSE(read_err) << read_err;
  EXPECT_FALSE(write_err) << write_err;
  EXPECT_EQ(written, deepest);
  EXPECT_TRUE(errors::Is(deeper_err, errMaxDepthExceeded)) << deeper_err;
  EXPECT_TRUE(errors::Is(deeper_write_err, errMaxDepthExceeded)) << deeper_write_err;
}

}  // namespace
}  // namespace tev::reflectcodec
