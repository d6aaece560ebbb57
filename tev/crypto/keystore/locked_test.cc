// Locked buffers keep their capacity, wipe what they drop, and hold objects.
#include "tev/crypto/keystore/locked.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "tev/crypto/secp256k1/private_key.h"

namespace tev::keystore {
namespace {

TEST(SecretBufferTest, ShrinkingWipesTheDroppedBytes) {
  auto buffer = SecretBuffer::New(64);
  ASSERT_TRUE(buffer.has_value()) << buffer.error().Text();
  EXPECT_EQ(buffer->capacity(), 64u);
  // This writes through the storage while the size is still 0; the next call then makes all 64
  // bytes count as content.
  std::memset(buffer->storage().data(), 'x', 64);
  buffer->Resize(64);
  // Shrinking from 64 to 10 wipes bytes 10 to 63.
  buffer->Resize(10);
  EXPECT_EQ(buffer->view(), std::string(10, 'x'));
  // The storage spans the whole capacity, so the dropped bytes can still be inspected through it.
  const auto tail = buffer->storage().subspan(10);
  EXPECT_TRUE(std::ranges::all_of(tail, [](unsigned char c) { return c == 0; }));
  buffer->Resize(1000);  // never beyond the capacity
  EXPECT_EQ(buffer->size(), 64u);
}

TEST(SecretBufferTest, MovesOwnership) {
  auto buffer = SecretBuffer::New(8);
  ASSERT_TRUE(buffer.has_value());
  buffer->Resize(8);
  // The pointer changes hands and the source is left null, so the block is released once.
  SecretBuffer moved = std::move(*buffer);
  EXPECT_EQ(moved.size(), 8u);
  EXPECT_EQ(buffer->size(), 0u);  // NOLINT: the moved-from state is specified
  EXPECT_EQ(buffer->capacity(), 0u);
}

TEST(LockedTest, HoldsAKey) {
  auto key = Locked<secp256k1::PrivateKey>::New();
  ASSERT_TRUE(key.has_value());
  EXPECT_FALSE((*key)->HasScalar());
  // The key is decoded in place, so the object that holds it stays in the locked pages.
  ASSERT_FALSE(
      (*key)->UnmarshalText("PridwfjDmi-2wF1Sacho3o3MgUSIo1pII8Ph78U5C8IYcOCdDZzt6sH7gRbht"));
  EXPECT_EQ((*key)->Address().String(), "B9xuAcz5WneHeoaSi42ZgDjEGzMjmhP6u");
}

}  // namespace
}  // namespace tev::keystore
