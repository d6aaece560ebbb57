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

#include <array>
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

#if defined(__x86_64__)
// Stores ZMM0-31 at `area` (2048 bytes).
__attribute__((target("avx512f"))) inline void StoreZMM(std::uint8_t* area) {
  asm volatile(
      "vmovdqu64 %%zmm0, 0(%0)\n\tvmovdqu64 %%zmm1, 64(%0)\n\tvmovdqu64 %%zmm2, 128(%0)\n\t"
      "vmovdqu64 %%zmm3, 192(%0)\n\tvmovdqu64 %%zmm4, 256(%0)\n\tvmovdqu64 %%zmm5, 320(%0)\n\t"
      "vmovdqu64 %%zmm6, 384(%0)\n\tvmovdqu64 %%zmm7, 448(%0)\n\tvmovdqu64 %%zmm8, 512(%0)\n\t"
      "vmovdqu64 %%zmm9, 576(%0)\n\tvmovdqu64 %%zmm10, 640(%0)\n\t"
      "vmovdqu64 %%zmm11, 704(%0)\n\tvmovdqu64 %%zmm12, 768(%0)\n\t"
      "vmovdqu64 %%zmm13, 832(%0)\n\tvmovdqu64 %%zmm14, 896(%0)\n\t"
      "vmovdqu64 %%zmm15, 960(%0)\n\tvmovdqu64 %%zmm16, 1024(%0)\n\t"
      "vmovdqu64 %%zmm17, 1088(%0)\n\tvmovdqu64 %%zmm18, 1152(%0)\n\t"
      "vmovdqu64 %%zmm19, 1216(%0)\n\tvmovdqu64 %%zmm20, 1280(%0)\n\t"
      "vmovdqu64 %%zmm21, 1344(%0)\n\tvmovdqu64 %%zmm22, 1408(%0)\n\t"
      "vmovdqu64 %%zmm23, 1472(%0)\n\tvmovdqu64 %%zmm24, 1536(%0)\n\t"
      "vmovdqu64 %%zmm25, 1600(%0)\n\tvmovdqu64 %%zmm26, 1664(%0)\n\t"
      "vmovdqu64 %%zmm27, 1728(%0)\n\tvmovdqu64 %%zmm28, 1792(%0)\n\t"
      "vmovdqu64 %%zmm29, 1856(%0)\n\tvmovdqu64 %%zmm30, 1920(%0)\n\t"
      "vmovdqu64 %%zmm31, 1984(%0)\n\t"
      :
      : "r"(area)
      : "memory");
}

// Stores YMM0-15 at `area` (512 bytes).
inline void StoreYMM(std::uint8_t* area) {
  asm volatile(
      "vmovdqu %%ymm0, 0(%0)\n\tvmovdqu %%ymm1, 32(%0)\n\tvmovdqu %%ymm2, 64(%0)\n\t"
      "vmovdqu %%ymm3, 96(%0)\n\tvmovdqu %%ymm4, 128(%0)\n\tvmovdqu %%ymm5, 160(%0)\n\t"
      "vmovdqu %%ymm6, 192(%0)\n\tvmovdqu %%ymm7, 224(%0)\n\tvmovdqu %%ymm8, 256(%0)\n\t"
      "vmovdqu %%ymm9, 288(%0)\n\tvmovdqu %%ymm10, 320(%0)\n\tvmovdqu %%ymm11, 352(%0)\n\t"
      "vmovdqu %%ymm12, 384(%0)\n\tvmovdqu %%ymm13, 416(%0)\n\tvmovdqu %%ymm14, 448(%0)\n\t"
      "vmovdqu %%ymm15, 480(%0)\n\t"
      :
      : "r"(area)
      : "memory");
}

// Stores XMM0-15 at `area` (256 bytes).
inline void StoreXMM(std::uint8_t* area) {
  asm volatile(
      "movdqu %%xmm0, 0(%0)\n\tmovdqu %%xmm1, 16(%0)\n\tmovdqu %%xmm2, 32(%0)\n\t"
      "movdqu %%xmm3, 48(%0)\n\tmovdqu %%xmm4, 64(%0)\n\tmovdqu %%xmm5, 80(%0)\n\t"
      "movdqu %%xmm6, 96(%0)\n\tmovdqu %%xmm7, 112(%0)\n\tmovdqu %%xmm8, 128(%0)\n\t"
      "movdqu %%xmm9, 144(%0)\n\tmovdqu %%xmm10, 160(%0)\n\tmovdqu %%xmm11, 176(%0)\n\t"
      "movdqu %%xmm12, 192(%0)\n\tmovdqu %%xmm13, 208(%0)\n\tmovdqu %%xmm14, 224(%0)\n\t"
      "movdqu %%xmm15, 240(%0)\n\t"
      :
      : "r"(area)
      : "memory");
}
#endif

// Stores every vector register the processor has (XMM, YMM or ZMM) into its
// own frame, which the dead stack then holds: what any later call that
// spills them would leave there. Called right after the calls under test,
// before the probe; what it calls first stores none of them.
[[gnu::noinline]] inline void SpillVectorRegisters() {
  alignas(64) std::array<std::uint8_t, 32 * 64> area;  // NOLINT: written by the stores below
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx512f")) {
    StoreZMM(area.data());
  } else if (__builtin_cpu_supports("avx")) {
    StoreYMM(area.data());
  } else {
    StoreXMM(area.data());
  }
#else
  area.fill(0);
#endif
  asm volatile("" : : "r"(area.data()) : "memory");
}

}  // namespace tev::testing
