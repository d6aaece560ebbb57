// The reader against inputs made to hurt it: keys chosen to crowd a hash
// map's buckets.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tev/codec/errors.h"
#include "tev/codec/reflectcodec/generic_codec.h"
#include "tev/crypto/hashing/keyed_hash.h"
#include "tev/reflect/any.h"

namespace tev::reflectcodec {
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

// The bucket count a map of integers reaches after `n` insertions: the
// standard hash gives an integer its own value, so every multiple of that
// count goes to bucket 0 once the map has grown to it.
std::size_t FinalBucketCount(std::size_t n) {
  std::unordered_map<std::uint64_t, std::uint8_t> m;
  for (std::uint64_t i = 0; i < n; ++i) m.emplace(i, 0);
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

}  // namespace
}  // namespace tev::reflectcodec
