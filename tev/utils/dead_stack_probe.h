// Test scaffolding: searches the calling thread's dead stack (the part of the
// stack mapping below the caller's frame, where returned calls left their
// frames) for a byte string, the way a debugger's search of the [stack]
// mapping at exit would find a secret left behind.
//
// Call it from the frame that made the calls under test, right after they
// returned. It works on the main thread (the [stack] mapping of
// /proc/self/maps). Its own frame is kept small and it calls nothing while
// scanning, so it overwrites only the top few dozen bytes of the dead stack.
// Under AddressSanitizer's fake stacks or a stack that is not [stack] it
// reports `kUnavailable`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

namespace tev::testing {

enum class DeadStack { kClean, kHolds, kUnavailable };

struct StackBounds {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
};

// The [stack] mapping of this process (the main thread's stack).
inline StackBounds MainStackBounds() {
  StackBounds bounds;
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return bounds;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    if (std::strstr(line, "[stack]") == nullptr) continue;
    unsigned long low = 0, high = 0;  // NOLINT: the format of the maps file
    if (std::sscanf(line, "%lx-%lx", &low, &high) == 2) bounds = {low, high};
  }
  std::fclose(maps);
  return bounds;
}

// Scans [low, below) for `needle`, without calling anything.
[[gnu::noinline]] __attribute__((no_sanitize("address"))) inline bool ScanRange(
    std::uintptr_t low, std::uintptr_t below, const std::uint8_t* needle, std::size_t len) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the addresses come from the maps file
  const volatile std::uint8_t* p = reinterpret_cast<const volatile std::uint8_t*>(low);
  const std::size_t size = below - low;
  for (std::size_t i = 0; i + len <= size; ++i) {
    std::size_t j = 0;
    while (j < len && p[i + j] == needle[j]) ++j;
    if (j == len) return true;
  }
  return false;
}

// Whether the dead stack below the caller holds `needle`. `bounds` comes
// from `MainStackBounds()`, taken before the calls under test (reading the
// maps file uses stack of its own).
[[gnu::noinline]] inline DeadStack DeadStackHolds(const StackBounds& bounds,
                                                  std::span<const std::uint8_t> needle) {
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (bounds.low == 0 || frame <= bounds.low || frame >= bounds.high || needle.empty()) {
    return DeadStack::kUnavailable;
  }
  // Below this frame, less what ScanRange's own frame takes.
  return ScanRange(bounds.low, frame - 256, needle.data(), needle.size()) ? DeadStack::kHolds
                                                                          : DeadStack::kClean;
}

}  // namespace tev::testing
