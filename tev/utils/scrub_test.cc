// ScrubAfterSecret overwrites what returned calls left on the stack and in
// the vector registers; the dead-stack probe that the key tests use finds
// such leftovers when nothing scrubs them.
#include "tev/utils/scrub.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "tev/utils/dead_stack_probe.h"

namespace tev::utils {
namespace {

using testing::DeadStack;

constexpr std::array<std::uint8_t, 16> kMarker = {0x5e, 0xc7, 0xe7, 0x01, 0x9a, 0x42, 0x17, 0xd3,
                                                  0x6b, 0x88, 0x0f, 0xa5, 0x3c, 0xe1, 0x74, 0x29};

// Leaves the marker in a dead frame a few KiB deep.
[[gnu::noinline]] void LeaveMarkerOnStack() {
  std::array<std::uint8_t, 6000> frame{};
  std::memcpy(frame.data() + 4000, kMarker.data(), kMarker.size());
  asm volatile("" : : "r"(frame.data()) : "memory");
}

// Leaves the marker in a vector register that a variadic call stores, as a
// copy through the registers (memcpy of a key) leaves one behind.
[[gnu::noinline]] void LeaveMarkerInRegister() {
#if defined(__x86_64__)
  asm volatile("movdqu (%0), %%xmm5" : : "r"(kMarker.data()) : "xmm5", "memory");
#endif
}

// A variadic call with a floating-point argument stores the vector argument
// registers in its frame, here a few KiB deep (the probe's own frame
// overwrites the top of the dead stack).
[[gnu::noinline]] void SpillRegisters() {
  std::array<char, 4096> text;
  std::snprintf(text.data(), 32, "%f", 1.5);
  asm volatile("" : : "r"(text.data()) : "memory");
}

TEST(ScrubTest, DeadStackIsOverwritten) {
  const auto bounds = testing::MainStackBounds();
  LeaveMarkerOnStack();
  const DeadStack before = testing::DeadStackHolds(bounds, kMarker);
  if (before == DeadStack::kUnavailable) GTEST_SKIP() << "no [stack] mapping to scan";
  EXPECT_EQ(before, DeadStack::kHolds) << "the probe does not see a dead frame";
  LeaveMarkerOnStack();
  ScrubAfterSecret();
  EXPECT_EQ(testing::DeadStackHolds(bounds, kMarker), DeadStack::kClean);
}

TEST(ScrubTest, VectorRegistersAreZeroed) {
  const auto bounds = testing::MainStackBounds();
#if !defined(__x86_64__)
  GTEST_SKIP() << "the marker is placed in a register of x86-64";
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' own snprintf stores no argument registers where the
  // probe looks.
  GTEST_SKIP() << "the spill is not seen under a sanitizer";
#endif
  // Without the scrub, the spill shows the marker: the probe sees registers.
  LeaveMarkerInRegister();
  SpillRegisters();
  const DeadStack unscrubbed = testing::DeadStackHolds(bounds, kMarker);
  if (unscrubbed == DeadStack::kUnavailable) GTEST_SKIP() << "no [stack] mapping to scan";
  EXPECT_EQ(unscrubbed, DeadStack::kHolds) << "the spill does not show the register";
  ScrubAfterSecret();  // the stack only, once more
  LeaveMarkerInRegister();
  ScrubRegisters();
  SpillRegisters();
  EXPECT_EQ(testing::DeadStackHolds(bounds, kMarker), DeadStack::kClean);
}

}  // namespace
}  // namespace tev::utils
