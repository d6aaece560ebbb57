// The one secret container: heap arrays grow as vectors do and never leave a
// value behind their size; locked ones keep their capacity.
#include "tev/utils/secret.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include <gtest/gtest.h>

namespace tev::utils {
namespace {

template <class T>
bool ZeroBeyondSize(Secret<T>& s) {
  const auto tail = s.storage().subspan(s.size());
  return std::ranges::all_of(tail, [](T v) { return v == T{}; });
}

TEST(SecretTest, HeapArraysGrowKeepingTheirValues) {
  Secret<std::uint32_t> limbs;
  EXPECT_FALSE(limbs.locked());
  for (std::uint32_t i = 0; i < 1000; ++i) limbs.push_back(i * 7);
  ASSERT_EQ(limbs.size(), 1000U);
  for (std::uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(limbs[i], i * 7) << i;
  EXPECT_TRUE(ZeroBeyondSize(limbs));

  // Growing by `resize` gives zeros, also where values were dropped before.
  limbs.resize(10);
  EXPECT_TRUE(ZeroBeyondSize(limbs));
  limbs.resize(20);
  EXPECT_EQ(limbs[9], 63U);
  EXPECT_TRUE(std::all_of(limbs.begin() + 10, limbs.end(), [](std::uint32_t v) { return v == 0; }));

  Secret<unsigned char> sized(5);
  EXPECT_EQ(sized.size(), 5U);
  EXPECT_TRUE(std::ranges::all_of(sized, [](unsigned char c) { return c == 0; }));
}

TEST(SecretTest, EraseAndAppend) {
  Secret<char> text;
  text.Append(std::string_view("0001key"));
  text.Append(std::string_view("!"));
  EXPECT_EQ(text.view(), "0001key!");
  text.erase(text.begin(), text.begin() + 3);
  EXPECT_EQ(text.view(), "1key!");
  // What moved down is not left behind the new end.
  EXPECT_TRUE(ZeroBeyondSize(text));
  text.pop_back();
  EXPECT_EQ(text.view(), "1key");
  text.clear();
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(ZeroBeyondSize(text));
}

TEST(SecretTest, MovingHandsOverTheBlock) {
  Secret<char> heap;
  heap.Append(std::string_view("secret"));
  const char* block = heap.data();
  Secret<char> moved = std::move(heap);
  EXPECT_EQ(moved.data(), block);
  EXPECT_EQ(moved.view(), "secret");
  EXPECT_EQ(heap.size(), 0U);       // NOLINT: the moved-from state is specified
  EXPECT_EQ(heap.data(), nullptr);  // NOLINT

  auto locked = SecretBuffer::New(4);
  ASSERT_TRUE(locked.has_value()) << locked.error().Text();
  SecretBuffer taken = std::move(*locked);
  EXPECT_TRUE(taken.locked());
  EXPECT_FALSE(locked->locked());  // NOLINT: moved from, an empty heap array
}

TEST(SecretDeathTest, ALockedArrayStopsAtItsCapacity) {
  auto locked = SecretBuffer::New(4);
  ASSERT_TRUE(locked.has_value()) << locked.error().Text();
  for (unsigned char c = 0; c < 4; ++c) locked->push_back(c);
  EXPECT_EQ(locked->size(), 4U);
  EXPECT_DEATH(locked->push_back(4), "grown past its capacity");
  const unsigned char more[] = {9};
  EXPECT_DEATH(locked->Append(more), "grown past its capacity");
  // Within the capacity a locked array is written like any other.
  locked->Resize(2);
  locked->Append(more);
  EXPECT_EQ(locked->size(), 3U);
  EXPECT_EQ((*locked)[2], 9);
}

}  // namespace
}  // namespace tev::utils
