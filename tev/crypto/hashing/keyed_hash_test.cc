// The keyed hash: full 64-bit values, every bit of a word hashed, and a key
// drawn afresh by each process (so no outsider can pick colliding keys in
// advance).
#include "tev/crypto/hashing/keyed_hash.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace tev::hashing {
namespace {

TEST(KeyedHashTest, ValuesUseAll64Bits) {
  std::uint64_t high = 0;
  for (int i = 0; i < 300; ++i) high |= KeyedHash(std::to_string(i)) >> 32;
  EXPECT_NE(high, 0u) << "no hash of 300 has a bit above 31";
}

TEST(KeyedHashTest, EveryBitOfAWordCounts) {
  for (const std::uint64_t word : {std::uint64_t{0}, std::uint64_t{12345}, ~std::uint64_t{0}}) {
    for (int bit = 0; bit < 64; ++bit) {
      EXPECT_NE(KeyedHashWord(word), KeyedHashWord(word ^ (std::uint64_t{1} << bit)))
          << "word " << word << ", bit " << bit;
    }
  }
}

// KeyedHash("x") as a fresh process computes it.
std::string HashInAnotherProcess() {
  const std::string command = std::string(TEV_KEYED_HASH_PROBE);
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return "cannot run the probe";
  std::array<char, 64> line{};
  const bool read = std::fgets(line.data(), line.size(), out) != nullptr;
  const int status = ::pclose(out);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the probe failed";
  return line.data();
}

TEST(KeyedHashTest, EachProcessDrawsItsOwnKey) {
  const std::string first = HashInAnotherProcess();
  const std::string second = HashInAnotherProcess();
  ASSERT_EQ(first.size(), 17u) << first;  // 16 hex digits and the line break
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace tev::hashing
